"""Writes the document fixtures of the conversion tests into the folder given
as the only argument: workbooks by openpyxl, images by Pillow (and the two
formats Pillow cannot write, QOI and farbfeld, by the small encoders below),
and PDF files written directly."""
import io
import os
import struct
import sys
import zipfile
import zlib

import openpyxl
from openpyxl.chart import BarChart, Reference
from PIL import Image

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


# ---- workbooks ----

def cells_workbook():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["C5"] = "name"
    ws["E5"] = 1.0
    ws["C6"] = 0.5
    ws["D6"] = 1e16
    ws["C7"] = "  padded text  "
    ws["D7"] = True
    ws["E7"] = False
    ws["C8"] = "two\r\nlines"
    ws["C9"] = "x" * 1200
    ws["F10"] = "only F"
    ws["C11"] = "=SUM(A1:A3)"
    ws["C12"] = -3
    ws["D12"] = 1234.5678
    ws["C13"] = "#DIV/0!"
    ws["C13"].data_type = "e"
    ws["D13"] = "#N/A"
    ws["D13"].data_type = "e"
    ws["C14"] = 45292
    ws["C14"].number_format = "yyyy-mm-dd"
    ws["D14"] = 0.5
    ws["D14"].number_format = "hh:mm"
    ws["E14"] = 45292.5625
    ws["E14"].number_format = "yyyy-mm-dd hh:mm"
    ws["F14"] = 1.25
    ws["F14"].number_format = "[h]:mm"
    hidden = wb.create_sheet("Hidden")
    hidden["A1"] = "secret"
    hidden.sheet_state = "hidden"
    very = wb.create_sheet("VeryHidden")
    very["A1"] = "more secret"
    very.sheet_state = "veryHidden"
    empty = wb.create_sheet("Empty")
    del empty
    chart = wb.create_chartsheet("Chart")
    bars = BarChart()
    bars.add_data(Reference(ws, min_col=5, min_row=5, max_row=5))
    chart.add_chart(bars)
    gaps = wb.create_sheet("Gaps")
    gaps["A1"] = "a"
    gaps["C1"] = "c"
    gaps["D2"] = "d"
    wb.save(path("cells.xlsx"))


def dates_1904_workbook():
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws["A1"] = 0
    ws["A1"].number_format = "yyyy-mm-dd"
    ws["B1"] = 43830
    ws["B1"].number_format = "yyyy-mm-dd"
    wb.save(path("dates1904.xlsx"))


def budget_workbook():
    wb = openpyxl.Workbook(write_only=True)
    rows = wb.create_sheet("Rows")
    for i in range(25_000):
        rows.append([f"r{i}", i])
    after = wb.create_sheet("After")
    after.append(["still read"])
    # 359,999 cells are left here: 19,999 rows of 18 and one of 17 use them up.
    wide = wb.create_sheet("Wide")
    for i in range(19_999):
        wide.append([1] * 18)
    wide.append([2] * 17)
    late = wb.create_sheet("Late")
    late.append(["no budget left"])
    wb.save(path("budgets.xlsx"))


def broken_sheet_workbook():
    """Three sheets, the middle one's XML cut off."""
    wb = openpyxl.Workbook()
    wb.active.title = "First"
    wb.active["A1"] = "one"
    wb.create_sheet("Broken")["A1"] = "lost"
    wb.create_sheet("Last")["A1"] = "three"
    buffer = io.BytesIO()
    wb.save(buffer)
    with zipfile.ZipFile(buffer) as source, zipfile.ZipFile(path("broken_sheet.xlsm"), "w") as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/worksheets/sheet2.xml":
                data = data[:len(data) // 2]
            out.writestr(item, data)


def text_budget_workbook():
    wb = openpyxl.Workbook(write_only=True)
    long = wb.create_sheet("Long")
    for i in range(5_000):
        long.append(["x" * 1200])
    wb.create_sheet("Next").append(["y" * 200])
    wb.save(path("texts.XLSX"))


cells_workbook()
broken_sheet_workbook()
dates_1904_workbook()
text_budget_workbook()
budget_workbook()
with open(path("old.xls"), "wb") as f:
    f.write(b"\xd0\xcf\x11\xe0 not really a workbook")


# ---- images ----

def gradient(width, height, alpha=True):
    image = Image.new("RGBA" if alpha else "RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            colour = (x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 60)
            pixels[x, y] = colour + ((200,) if alpha else ())
    return image


small = gradient(6, 4)
small.save(path("small.png"))
small.convert("RGB").save(path("small.jpg"), quality=95, subsampling=0)
small.save(path("small.gif"))
small.save(path("small.webp"), lossless=True)
small.save(path("small.bmp"))
small.save(path("small.tiff"))
small.save(path("small.tga"))
small.convert("RGB").save(path("small.ppm"))
small.save(path("small.ico"), sizes=[(6, 4)])
small.save(path("small_bmp.ico"), sizes=[(6, 4)], bitmap_format="bmp")
# Icons of 24-, 8- and 1-bit bitmaps, each beside a PNG of the same picture.
for name, picture in (("rgb", small.convert("RGB")),
                      ("palette", small.convert("RGB").convert("P", palette=Image.ADAPTIVE)),
                      ("mono", small.convert("1"))):
    picture.save(path(f"icon_{name}.ico"), sizes=[(6, 4)], bitmap_format="bmp")
    picture.save(path(f"icon_{name}.png"))
small.save(path("small.dds"))
small.save(path("small.png.renamed"), format="PNG")
Image.new("1", (20_001, 1)).save(path("wide.png"))
Image.new("L", (20_001, 1)).save(path("wide.jpg"))
Image.new("1", (20_001, 1)).save(path("wide.tiff"), compression="group4")
Image.new("1", (20_001, 1)).save(path("wide.gif"))
Image.new("1", (1, 20_001)).save(path("tall.bmp"))
# A 16-bit greyscale PNG: 0x1234 and 0xFFFF.
deep = Image.new("I;16", (2, 1))
deep.putpixel((0, 0), 0x1234)
deep.putpixel((1, 0), 0xFFFF)
deep.save(path("deep.png"))
# Two pixels for the white background: clear, and half-covered black.
Image.frombytes("RGBA", (2, 1), bytes([0, 0, 0, 0, 0, 0, 0, 128])).save(path("alpha.png"))
Image.merge("RGB", [Image.linear_gradient("L").resize((4000, 3000)),
                    Image.linear_gradient("L").rotate(90).resize((4000, 3000)),
                    Image.new("L", (4000, 3000), 60)]).save(path("photo.png"))
noise = Image.frombytes("RGB", (2000, 1500), os.urandom(2000 * 1500 * 3))
noise.save(path("noise.bmp"))
with open(path("notes.txt"), "w") as f:
    f.write("not an image\n")


def qoi(image):
    """The QOI encoder of the format's specification."""
    rgba = image.convert("RGBA")
    data = rgba.tobytes()
    width, height = rgba.size
    out = bytearray(b"qoif" + struct.pack(">IIBB", width, height, 4, 0))
    seen = [(0, 0, 0, 0)] * 64
    prev = (0, 0, 0, 255)
    run = 0
    count = width * height
    for i in range(count):
        px = tuple(data[i * 4:i * 4 + 4])
        if px == prev:
            run += 1
            if run == 62 or i == count - 1:
                out.append(0xC0 | (run - 1))
                run = 0
            continue
        if run:
            out.append(0xC0 | (run - 1))
            run = 0
        h = (px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64
        if seen[h] == px:
            out.append(h)
        else:
            seen[h] = px
            if px[3] == prev[3]:
                dr, dg, db = ((px[k] - prev[k] + 128) % 256 - 128 for k in range(3))
                if -2 <= dr <= 1 and -2 <= dg <= 1 and -2 <= db <= 1:
                    out.append(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2))
                elif -32 <= dg <= 31 and -8 <= dr - dg <= 7 and -8 <= db - dg <= 7:
                    out += bytes([0x80 | (dg + 32), (dr - dg + 8) << 4 | (db - dg + 8)])
                else:
                    out += bytes([0xFE, *px[:3]])
            else:
                out += bytes([0xFF, *px])
        prev = px
    out += bytes(7) + b"\x01"
    return bytes(out)


def farbfeld(image):
    rgba = image.convert("RGBA")
    width, height = rgba.size
    body = b"".join(struct.pack(">HHHH", *(v * 257 for v in px)) for px in rgba.getdata())
    return b"farbfeld" + struct.pack(">II", width, height) + body


# A picture with runs, repeats and small steps, so every QOI operation shows up.
steps = Image.new("RGBA", (16, 3))
for x in range(16):
    steps.putpixel((x, 0), (10 + x, 20 + 2 * x, 30 - x, 255))
    steps.putpixel((x, 1), (200, 100, 50, 255) if x < 10 else (x * 16, 0, 255, 128))
    steps.putpixel((x, 2), (10 + x % 3, 20, 30, 255))
steps.save(path("steps.png"))
with open(path("steps.qoi"), "wb") as f:
    f.write(qoi(steps))
with open(path("small.qoi"), "wb") as f:
    f.write(qoi(small))
with open(path("small.ff"), "wb") as f:
    f.write(farbfeld(small))
# Radiance HDR, two flat RGBE pixels: (1, 0.5, 0.25) and (2, 0, 0).
with open(path("light.hdr"), "wb") as f:
    f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n" +
            bytes([128, 64, 32, 129, 128, 0, 0, 130]))


# ---- PDF ----

def pdf(pages):
    """A PDF with one Helvetica text object per page; `pages` holds each page's
    lines (an empty list draws a filled square and no text)."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for lines in pages:
        if lines:
            ops = [b"BT /F1 1 Tf"]
            ops += [b"1 0 0 1 10 %d Tm (" % (990 - 2 * i) + line.encode() + b") Tj"
                    for i, line in enumerate(lines)]
            ops.append(b"ET")
        else:
            ops = [b"0 0 0 rg 10 10 100 100 re f"]
        stream = zlib.compress(b"\n".join(ops))
        objects.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream +
                       b"\nendstream")
        content = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content)
        kids.append(len(objects))
    objects[1] = (b"<< /Type /Pages /Count %d /Kids [" % len(kids) +
                  b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
    body = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, obj in enumerate(objects, start=1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % number + obj + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        body += b"%010d 00000 n \n" % offset
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(body)


# Ten pages of 40 lines of 999 letters each (poppler keeps about 50,000
# characters of a page, so a page of 400,000 bytes cannot be made).
def page_lines(page):
    letter = chr(ord("a") + page)
    return [f"{letter}{line:04d}" + letter * 994 for line in range(40)]


with open(path("ten_pages.pdf"), "wb") as f:
    f.write(pdf([page_lines(p) for p in range(10)]))
with open(path("two_pages.pdf"), "wb") as f:
    f.write(pdf([["  Hello page one  "], ["Page two"]]))
with open(path("broken.pdf"), "wb") as f:
    f.write(b"%PDF-1.4\nthis is not a PDF body\n")

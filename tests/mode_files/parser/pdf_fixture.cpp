/*
 * Builds small PDF files byte by byte and turns PDFs back into grey images for the tests. Both
 * writers collect object bodies in a vector, where position decides the object number, and hand it
 * to one assembler that adds numbering, byte offsets and trailer. The references inside the bodies
 * are computed ahead of that numbering, so the order of the pushes must match the arithmetic.
 * Rendering goes the other way, through pdftoppm and its PGM files.
 */
#include "mode_files/parser/pdf_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/files.h"

namespace pdf_fixture {
namespace {

// Parentheses delimit a PDF string and the backslash escapes, so a(b) becomes a\(b\). Other bytes
// pass unchanged, which lets a test put a raw WinAnsi code in a line.
std::string escape_pdf_string(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Numbers objects from 1 in the order given and writes the cross-reference table.
std::string assemble(const std::vector<std::string>& objects) {
  // These 15 bytes put the first object at offset 15, written below as 0000000015. The bytes above
  // 127 in the second line mark the file as binary.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  // Entry 0 heads the list of free objects, hence one entry more than there are objects. Every
  // entry must be exactly 20 bytes, including the space before the newline.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const auto offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  // The root is fixed as object 1, so callers must put the catalog first.
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  return out;
}

std::string stream_object(const std::string& dictionary, const std::string& data) {
  // The length counts the data alone, not the newline added before endstream.
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
}

// For example, kids(4, 3, 2) gives "4 0 R 6 0 R 8 0 R ".
std::string kids(std::size_t first, std::size_t count, std::size_t step) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += fmt::format("{} 0 R ", first + i * step);
  return out;
}

}  // namespace

std::string text_pdf(const std::vector<TextPage>& pages) {
  // 1 catalog, 2 pages, 3 font, then a page and its contents for each page.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids(4, pages.size(), 2),
                  pages.size()),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TextPage& page = pages[i];
    // The first baseline lies one font size below a 36 point margin: 792 - 36 - 14 = 742 with the
    // defaults. TL sets the line spacing that T* moves down by.
    std::string content = fmt::format("BT /F1 {} Tf {} TL 36 {} Td ", page.font_size,
                                      page.font_size * 1.4, page.height - 36 - page.font_size);
    for (const auto& line : page.lines) content += "(" + escape_pdf_string(line) + ") Tj T* ";
    content += "ET";
    // The size is read before the push: with 3 objects present the page becomes 4 and its contents
    // 5.
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents {} 0 R >>",
        page.width, page.height, objects.size() + 2));
    objects.push_back(stream_object("", content));
  }
  return assemble(objects);
}

std::string image_pdf(const std::vector<GrayImage>& pages, double width, double height) {
  // 1 catalog, 2 pages, then page, contents and image for each page.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                   fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>",
                                               kids(3, pages.size(), 3), pages.size())};
  for (const GrayImage& image : pages) {
    const std::size_t page_number = objects.size() + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject << /Im1 {} 0 R "
        ">> >> /Contents {} 0 R >>",
        width, height, page_number + 2, page_number + 1));
    // An image fills the unit square, so this matrix stretches it over the whole page.
    objects.push_back(
        stream_object("", fmt::format("q {} 0 0 {} 0 0 cm /Im1 Do Q", width, height)));
    objects.push_back(stream_object(
        fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    image.width, image.height),
        image.pixels));
  }
  return assemble(objects);
}

std::vector<GrayImage> render_gray(const std::filesystem::path& pdf, int dpi) {
  test_support::TempDir dir("pdf-render");
  const std::string out = test_support::command_output(
      fmt::format("pdftoppm -gray -r {} '{}' '{}/p'", dpi, pdf.string(), dir.path().string()));
  EXPECT_EQ(out, "");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(entry.path());
  }
  // Directory order is unspecified; pdftoppm pads page numbers to equal width, so sorting by name
  // gives page order.
  std::sort(files.begin(), files.end());
  std::vector<GrayImage> images;
  for (const auto& file : files) {
    const std::string pgm = test_support::read_file(file);
    // "P5\n<width> <height>\n255\n" and the pixels.
    GrayImage image;
    // Skips "P5\n". With "P5\n460 160\n255\n" the width starts at 3, the height at 7 and the
    // pixels at 15.
    std::size_t at = 3;
    std::size_t end = pgm.find(' ', at);
    image.width = std::stoi(pgm.substr(at, end - at));
    at = end + 1;
    end = pgm.find('\n', at);
    image.height = std::stoi(pgm.substr(at, end - at));
    at = pgm.find('\n', end + 1) + 1;
    image.pixels = pgm.substr(at);
    EXPECT_EQ(image.pixels.size(),
              static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace pdf_fixture

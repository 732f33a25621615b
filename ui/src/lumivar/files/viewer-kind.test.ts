import { describe, expect, it } from "vitest";
import { pictureType, viewerFailures, viewerKind } from "./viewer-kind";

describe("viewerKind", () => {
  it.each([
    ["/a/report.PDF", "pdf"],
    ["/a/letter.docx", "docx"],
    ["/a/deck.pptx", "slides"],
    ["/a/t.xlsx", "sheet"],
    ["/a/t.xlsm", "sheet"],
    ["/a/t.xls", "sheet"],
    ["/a/t.ods", "sheet"],
    ["/a/t.csv", "sheet"],
    ["/a/p.jfif", "picture"],
    ["/a/p.avif", "picture"],
    ["/a/p.svg", "picture"],
    ["/a/v.mkv", "video"],
    ["/a/v.ogv", "video"],
    ["/a/s.opus", "audio"],
    ["/a/s.oga", "audio"],
    ["/a/notes.md", "text"],
    ["/a/page.html", "text"],
    ["/a/Makefile", "text"],
    ["/a/data.bin", "text"],
  ])("%s", (path, kind) => {
    expect(viewerKind(path)).toBe(kind);
  });

  it("shows pictures with their own type", () => {
    expect(pictureType("/a/x.JPG")).toBe("image/jpeg");
    expect(pictureType("/a/x.svg")).toBe("image/svg+xml");
    expect(pictureType("/a/x.avif")).toBe("image/avif");
  });

  it("words a failed format with its kind", () => {
    expect(viewerFailures.format("picture")).toBe("This picture format can't be shown in Brisvale's viewer.");
    expect(viewerFailures.pdf("bad XRef")).toBe("This PDF can't be shown: bad XRef");
  });
});

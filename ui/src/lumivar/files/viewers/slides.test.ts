import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { readSlides } from "./slides";

const ns =
  'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const rels = (items: [string, string][]) =>
  `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items
    .map(([id, target]) => `<Relationship Id="${id}" Type="x" Target="${target}"/>`)
    .join("")}</Relationships>`;
const para = (...runs: string[]) => `<a:p>${runs.map((t) => `<a:r><a:t>${t}</a:t></a:r>`).join("")}</a:p>`;

// A deck whose slide order (slide2 before slide1) differs from the part names. Its slide
// ids carry only the relationship attribute: the test page's DOM keeps one attribute per
// local name, so a plain id beside r:id would hide it there (browsers keep both).
function deck(): Uint8Array {
  return zipSync({
    "ppt/presentation.xml": strToU8(
      `<p:presentation ${ns}><p:sldIdLst><p:sldId r:id="rId7"/><p:sldId r:id="rId3"/></p:sldIdLst></p:presentation>`,
    ),
    "ppt/_rels/presentation.xml.rels": strToU8(
      rels([
        ["rId3", "slides/slide1.xml"],
        ["rId7", "/ppt/slides/slide2.xml"],
      ]),
    ),
    "ppt/slides/slide1.xml": strToU8(
      `<p:sld ${ns}><p:cSld><p:spTree><p:sp><p:txBody>${para("Hello ", "world")}${para("")}${para("Second")}</p:txBody></p:sp>` +
        `<p:pic><p:blipFill><a:blip r:embed="rId2"/></p:blipFill></p:pic><p:pic><p:blipFill><a:blip r:embed="rId4"/></p:blipFill></p:pic></p:spTree></p:cSld></p:sld>`,
    ),
    "ppt/slides/_rels/slide1.xml.rels": strToU8(
      rels([
        ["rId2", "../media/image1.png"],
        ["rId4", "../media/clip.emf"],
      ]),
    ),
    "ppt/slides/slide2.xml": strToU8(`<p:sld ${ns}><p:cSld><p:spTree/></p:cSld></p:sld>`),
    "ppt/media/image1.png": new Uint8Array([137, 80, 78, 71]),
    "ppt/media/clip.emf": new Uint8Array([1]),
    "docProps/app.xml": strToU8("<x/>"),
  });
}

describe("readSlides", () => {
  it("reads slides in the presentation's order with their text and pictures", () => {
    const slides = readSlides(deck());
    expect(slides.map((s) => [s.number, s.paragraphs])).toEqual([
      [1, []],
      [2, ["Hello world", "Second"]],
    ]);
    expect(slides[1]?.pictures).toEqual([{ type: "image/png", bytes: new Uint8Array([137, 80, 78, 71]) }]);
  });

  it("has no slides when the list is empty", () => {
    const empty = zipSync({ "ppt/presentation.xml": strToU8(`<p:presentation ${ns}/>`) });
    expect(readSlides(empty)).toEqual([]);
  });

  it("fails on a file that is not a presentation", () => {
    expect(() => readSlides(new Uint8Array([1, 2, 3]))).toThrow();
    expect(() => readSlides(zipSync({ "a.txt": strToU8("x") }))).toThrow("ppt/presentation.xml is missing");
  });

  it("refuses parts larger than the limits before inflating them", () => {
    const bytes = zipSync({
      "ppt/presentation.xml": strToU8(`<p:presentation ${ns}/>`),
      "ppt/media/a.png": new Uint8Array(600),
      "ppt/media/b.png": new Uint8Array(600),
    });
    expect(() => readSlides(bytes, { partBytes: 500, totalBytes: 10_000 })).toThrow("ppt/media/a.png is too large");
    expect(() => readSlides(bytes, { partBytes: 1000, totalBytes: 1000 })).toThrow("the presentation is too large");
    expect(readSlides(bytes, { partBytes: 1000, totalBytes: 10_000 })).toEqual([]);
  });
});

// A presentation's slides for the slide viewer: the file is unzipped, the slide order is
// read from the presentation part, and each slide gives the text of its paragraphs and the
// pictures it places. Declared sizes are checked before anything is inflated, so a small
// file that claims gigabytes of content is refused instead of filling memory.
import type { UnzipFileInfo } from "fflate";
import { unzipSync } from "fflate";

const mainNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
const drawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
const relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Limits on what one presentation may inflate to: per part and in all. (The unzipper itself
// refuses sizes a deflate stream of that length cannot reach.)
export interface UnzipLimits {
  partBytes: number;
  totalBytes: number;
}

export const unzipLimits: UnzipLimits = { partBytes: 64 * 1024 * 1024, totalBytes: 256 * 1024 * 1024 };

const pictureTypes: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  bmp: "image/bmp",
  svg: "image/svg+xml",
  webp: "image/webp",
};

export interface SlidePicture {
  type: string;
  bytes: Uint8Array;
}

export interface Slide {
  number: number;
  paragraphs: string[];
  pictures: SlidePicture[];
}

export const noSlideText = "No text on this slide.";
export const noSlides = "This presentation has no slides.";

function parts(bytes: Uint8Array, limits: UnzipLimits): Record<string, Uint8Array> {
  let total = 0;
  const wanted = (file: UnzipFileInfo): boolean => {
    const take =
      file.name === "ppt/presentation.xml" ||
      file.name === "ppt/_rels/presentation.xml.rels" ||
      /^ppt\/slides\/(_rels\/)?slide\d+\.xml(\.rels)?$/.test(file.name) ||
      file.name.startsWith("ppt/media/");
    if (!take) return false;
    if (file.originalSize > limits.partBytes) throw new Error(`${file.name} is too large`);
    total += file.originalSize;
    if (total > limits.totalBytes) throw new Error("the presentation is too large");
    return true;
  };
  return unzipSync(bytes, { filter: wanted });
}

function xml(bytes: Uint8Array | undefined, name: string): Document {
  if (bytes === undefined) throw new Error(`${name} is missing`);
  const doc = new DOMParser().parseFromString(new TextDecoder().decode(bytes), "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) throw new Error(`${name} is not valid XML`);
  return doc;
}

// Relationship id → target part name, resolved against the folder of the part.
function relationships(doc: Document | undefined, folder: string): Map<string, string> {
  const targets = new Map<string, string>();
  if (doc === undefined) return targets;
  for (const rel of Array.from(doc.getElementsByTagName("Relationship"))) {
    const id = rel.getAttribute("Id");
    const target = rel.getAttribute("Target");
    if (id === null || target === null || rel.getAttribute("TargetMode") === "External") continue;
    targets.set(id, resolve(folder, target));
  }
  return targets;
}

function resolve(folder: string, target: string): string {
  const segments = target.startsWith("/") ? [] : folder.split("/").filter((s) => s !== "");
  for (const segment of target.split("/")) {
    if (segment === "..") segments.pop();
    else if (segment !== "." && segment !== "") segments.push(segment);
  }
  return segments.join("/");
}

// Elements below `root` by namespace and local name, and an attribute in a namespace,
// found by walking the tree: some DOM implementations answer namespace lookups on parsed
// XML unreliably.
function elements(root: Document | Element, ns: string, local: string): Element[] {
  return Array.from(root.getElementsByTagName("*")).filter((el) => el.localName === local && el.namespaceURI === ns);
}

function namespaceOf(el: Element, prefix: string): string | null {
  for (let node: Element | null = el; node !== null; node = node.parentElement) {
    const uri = node.getAttribute(`xmlns:${prefix}`);
    if (uri !== null) return uri;
  }
  return null;
}

function attributeNS(el: Element, ns: string, local: string): string | null {
  for (const attr of Array.from(el.attributes)) {
    const colon = attr.name.indexOf(":");
    if (colon < 0 || attr.name.slice(colon + 1) !== local) continue;
    if (attr.namespaceURI === ns || namespaceOf(el, attr.name.slice(0, colon)) === ns) return attr.value;
  }
  return null;
}

function paragraphText(paragraph: Element): string {
  let text = "";
  for (const node of Array.from(paragraph.getElementsByTagName("*")).filter((el) => el.namespaceURI === drawingNs)) {
    if (node.localName === "t") text += node.textContent ?? "";
    else if (node.localName === "br") text += "\n";
  }
  return text.trim();
}

export function readSlides(bytes: Uint8Array, limits: UnzipLimits = unzipLimits): Slide[] {
  const files = parts(bytes, limits);
  const presentation = xml(files["ppt/presentation.xml"], "ppt/presentation.xml");
  const relsPart = files["ppt/_rels/presentation.xml.rels"];
  const rels = relationships(relsPart === undefined ? undefined : xml(relsPart, "presentation relationships"), "ppt");
  const slideNames = elements(presentation, mainNs, "sldId").flatMap((node) => {
    const target = rels.get(attributeNS(node, relNs, "id") ?? "");
    return target === undefined ? [] : [target];
  });
  return slideNames.map((name, index) => {
    const slide = xml(files[name], name);
    const relName = name.replace(/([^/]+)$/, "_rels/$1.rels");
    const slideRelsPart = files[relName];
    const slideRels = relationships(
      slideRelsPart === undefined ? undefined : xml(slideRelsPart, relName),
      name.replace(/\/[^/]+$/, ""),
    );
    const paragraphs = elements(slide, drawingNs, "p")
      .map(paragraphText)
      .filter((text) => text !== "");
    const pictures = elements(slide, mainNs, "pic").flatMap((pic) => {
      const blip = elements(pic, drawingNs, "blip")[0];
      const target = blip === undefined ? undefined : slideRels.get(attributeNS(blip, relNs, "embed") ?? "");
      const type =
        target === undefined ? undefined : pictureTypes[target.slice(target.lastIndexOf(".") + 1).toLowerCase()];
      const data = target === undefined ? undefined : files[target];
      return type === undefined || data === undefined ? [] : [{ type, bytes: data }];
    });
    return { number: index + 1, paragraphs, pictures };
  });
}

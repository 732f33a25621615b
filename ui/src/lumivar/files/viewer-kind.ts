// Which of the application's viewers shows a file, by its extension; anything not listed
// opens as text.
import { extensionOf } from "./paths";

export type ViewerKind = "pdf" | "docx" | "slides" | "sheet" | "picture" | "video" | "audio" | "text";

const kinds: Readonly<Record<string, ViewerKind>> = {
  pdf: "pdf",
  docx: "docx",
  pptx: "slides",
  ...Object.fromEntries(["xlsx", "xlsm", "xls", "ods", "csv"].map((ext) => [ext, "sheet" as const])),
  ...Object.fromEntries(
    ["png", "jpg", "jpeg", "jfif", "gif", "webp", "bmp", "svg", "ico", "avif"].map((ext) => [ext, "picture" as const]),
  ),
  ...Object.fromEntries(["mp4", "m4v", "webm", "mkv", "mov", "ogv"].map((ext) => [ext, "video" as const])),
  ...Object.fromEntries(
    ["mp3", "wav", "ogg", "oga", "m4a", "aac", "flac", "opus"].map((ext) => [ext, "audio" as const]),
  ),
};

export function viewerKind(path: string): ViewerKind {
  return kinds[extensionOf(path)] ?? "text";
}

const pictureTypes: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  jfif: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  svg: "image/svg+xml",
  ico: "image/x-icon",
  avif: "image/avif",
};

// The media type a picture's bytes are shown with.
export const pictureType = (path: string): string => pictureTypes[extensionOf(path)] ?? "application/octet-stream";

export const openOutside = "Open outside";
export const viewerFailures = {
  docx: "This Word file couldn't be shown in Brisvale's viewer.",
  sheet: "This spreadsheet couldn't be shown in Brisvale's viewer.",
  slides: "This presentation couldn't be shown in Brisvale's viewer.",
  format: (kind: "picture" | "video" | "audio") => `This ${kind} format can't be shown in Brisvale's viewer.`,
  pdf: (error: string) => `This PDF can't be shown: ${error}`,
} as const;

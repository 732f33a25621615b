// A stored file's content for the preview (`get_mode_file_content`) and how it is shown.

export interface FileContent {
  content: string;
  filename: string;
  mime: string;
  isBinary: boolean;
}

export type PreviewKind = "binary" | "markdown" | "text";

export function readFileContent(answer: unknown): FileContent | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const a = answer as Record<string, unknown>;
  if (typeof a.filename !== "string") return undefined;
  return {
    content: typeof a.content === "string" ? a.content : "",
    filename: a.filename,
    mime: typeof a.mime === "string" ? a.mime : "",
    isBinary: a.isBinary === true,
  };
}

export function previewKind(file: FileContent): PreviewKind {
  if (file.isBinary) return "binary";
  return file.filename.toLowerCase().endsWith(".md") ? "markdown" : "text";
}

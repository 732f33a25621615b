import { describe, expect, it } from "vitest";
import { previewKind, readFileContent } from "./file-content";

describe("previewKind", () => {
  it.each([
    [{ filename: "notes.MD", content: "# Hi", mime: "text/markdown", isBinary: false }, "markdown"],
    [{ filename: "table.csv", content: "a,b", mime: "text/csv", isBinary: false }, "text"],
    [{ filename: "deck.pptx", content: null, mime: "application/x", isBinary: true }, "binary"],
  ])("%j shows as %s", (answer, kind) => {
    const content = readFileContent(answer);
    expect(content).toBeDefined();
    expect(previewKind(content!)).toBe(kind);
  });

  it("refuses an answer without a file name", () => expect(readFileContent({ content: "x" })).toBeUndefined());
});

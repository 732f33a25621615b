import { describe, expect, it } from "vitest";
import { dropSelection, planUpload } from "./upload-plan";

const paths = (n: number) => Array.from({ length: n }, (_, i) => `/docs/file-${i + 1}.pdf`);

describe("planUpload", () => {
  it.each([
    {
      name: "keeps the first that fit when there is less room than files",
      paths: paths(12),
      attached: ["a.md", "b.md", "c.md"],
      expected: { upload: paths(7), skipped: 0, limit: 7 },
    },
    {
      name: "sends nothing to a full mode",
      paths: paths(2),
      attached: paths(10).map((p) => p.replace("/docs/", "old-")),
      expected: { upload: [], skipped: 0, limit: "full" },
    },
    {
      name: "removes paths that differ only in case",
      paths: ["/docs/Plan.pdf", "/DOCS/plan.PDF", "/docs/notes.md"],
      attached: [],
      expected: { upload: ["/docs/Plan.pdf", "/docs/notes.md"], skipped: 0, limit: undefined },
    },
    {
      name: "skips names already attached, ignoring case",
      paths: ["/docs/PLAN.pdf", "/docs/new.md"],
      attached: ["plan.pdf"],
      expected: { upload: ["/docs/new.md"], skipped: 1, limit: undefined },
    },
    {
      name: "reports no limit when everything was skipped",
      paths: ["/docs/plan.pdf"],
      attached: ["plan.pdf", ...paths(9).map((p) => p.slice(6))],
      expected: { upload: [], skipped: 1, limit: undefined },
    },
  ])("$name", ({ paths: given, attached, expected }) => {
    expect(planUpload(given, attached, attached.length)).toEqual(expected);
  });
});

describe("dropSelection", () => {
  it("keeps unique paths of accepted kinds and skips exact names already attached", () => {
    const dropped = ["/d/plan.pdf", "/d/plan.pdf", "/d/photo.png", "/d/Notes.md", "/d/brief.docx"];
    expect(dropSelection(dropped, ["brief.docx", "notes.md"])).toEqual({
      paths: ["/d/plan.pdf", "/d/Notes.md"],
      skipped: 1,
    });
  });
});

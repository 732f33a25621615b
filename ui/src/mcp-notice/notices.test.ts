import { describe, expect, it } from "vitest";
import { readNotices } from "./notices";

describe("readNotices", () => {
  it.each([
    { name: "not a list", answer: null, read: [] },
    { name: "an object", answer: { id: "a" }, read: [] },
    {
      name: "a notice without action (null action keys)",
      answer: [
        {
          id: "n1",
          title: "Claude (AI assistant)",
          description: "Created a mode.",
          actionLabel: null,
          actionEvent: null,
        },
      ],
      read: [{ id: "n1", title: "Claude (AI assistant)", description: "Created a mode." }],
    },
    {
      name: "a notice with an action",
      answer: [{ id: "n2", title: "T", description: "D", actionLabel: "Undo", actionEvent: "mcp:calendar-undo:e1" }],
      read: [{ id: "n2", title: "T", description: "D", actionLabel: "Undo", actionEvent: "mcp:calendar-undo:e1" }],
    },
    {
      name: "half an action is no action",
      answer: [
        { id: "n3", title: "T", description: "D", actionLabel: "Undo", actionEvent: null },
        { id: "n4", title: "T", description: "D", actionLabel: null, actionEvent: "mcp:x" },
        { id: "n5", title: "T", description: "D", actionLabel: "Undo", actionEvent: "" },
      ],
      read: [
        { id: "n3", title: "T", description: "D" },
        { id: "n4", title: "T", description: "D" },
        { id: "n5", title: "T", description: "D" },
      ],
    },
    {
      name: "entries without id or title are dropped, a missing description is empty",
      answer: [{ title: "no id" }, { id: 7, title: "T" }, { id: "x" }, "text", { id: "ok", title: "T" }],
      read: [{ id: "ok", title: "T", description: "" }],
    },
  ])("$name", ({ answer, read }) => {
    expect(readNotices(answer)).toEqual(read);
  });
});

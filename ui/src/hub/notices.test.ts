import { describe, expect, it } from "vitest";
import { backendDownNotice, conversationIdOf, isSummaryViewOf, softErrorNotice, summaryViewPath } from "./notices";

describe("isSummaryViewOf", () => {
  it.each([
    ["/summary/chat", "?conversationId=c1", true],
    ["/summary/chat", "?x=1&conversationId=c1", true],
    ["/summary/chat", "?conversationId=c2", false],
    ["/summary/chat", "", false],
    ["/summary", "?conversationId=c1", false],
  ])("%s%s is the view of c1: %s", (path, search, open) => expect(isSummaryViewOf(path, search, "c1")).toBe(open));

  it("recognises the path it builds", () => {
    const [path, search] = summaryViewPath("sysaudio_conv_1_a b").split("?") as [string, string];
    expect(isSummaryViewOf(path, `?${search}`, "sysaudio_conv_1_a b")).toBe(true);
  });
});

describe("notice payloads", () => {
  it.each([
    [
      { title: "Summary failed", message: "Model busy", id: "x" },
      { title: "Summary failed", message: "Model busy", id: "x" },
    ],
    [
      {},
      {
        title: "Something went wrong",
        message: "Brisvale hit a temporary issue. Please try again.",
        id: "summary-soft-error-toast",
      },
    ],
    [
      null,
      {
        title: "Something went wrong",
        message: "Brisvale hit a temporary issue. Please try again.",
        id: "summary-soft-error-toast",
      },
    ],
  ])("a soft error %j", (payload, notice) => expect(softErrorNotice(payload)).toEqual(notice));

  it.each([
    [
      { title: "Server error", message: "503" },
      { title: "Server error", message: "503", id: "backend-down-toast" },
    ],
    [{ title: "  " }, { title: "Backend is down", message: "Try again later", id: "backend-down-toast" }],
  ])("the back end down %j", (payload, notice) => expect(backendDownNotice(payload)).toEqual(notice));

  it.each([
    [{ conversationId: "c1" }, "c1"],
    [{ conversationId: "" }, undefined],
    [{ summary: "x" }, undefined],
    ["c1", undefined],
  ])("the meeting of %j", (payload, id) => expect(conversationIdOf(payload)).toBe(id));
});

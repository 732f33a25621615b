import { describe, expect, it, vi } from "vitest";
import type { DownloadCard } from "./conversation-download";
import {
  conversationMarkdown,
  downloadConversation,
  downloadFileName,
  downloadWithToasts,
} from "./conversation-download";

const created = new Date(2025, 2, 4, 9, 5).getTime();
const updated = new Date(2025, 2, 4, 10, 0).getTime();

describe("downloadFileName", () => {
  it.each([
    ["Client call: Q3 / pricing?", "Client call Q3 pricing.md"],
    ['a\\b*c"d<e>f|g', "a b c d e f g.md"],
    ["tab\there\nnew line\u0007bell", "tab here new line bell.md"],
    ["  spaced   out  ", "spaced out.md"],
    ["Notes...", "Notes.md"],
    ["Notes . . ", "Notes.md"],
    ["", "meeting.md"],
    ["???", "meeting.md"],
    ["...", "meeting.md"],
    ["Réunion d’équipe", "Réunion d’équipe.md"],
  ])("%j saves as %j", (title, name) => expect(downloadFileName(title)).toBe(name));

  it("cuts a long title to 120 characters before the extension, then drops trailing dots", () => {
    expect(downloadFileName("x".repeat(200))).toBe(`${"x".repeat(120)}.md`);
    expect(downloadFileName(`${"y".repeat(118)}. tail`)).toBe(`${"y".repeat(118)}.md`);
  });
});

describe("conversationMarkdown", () => {
  const card = (messages: DownloadCard["messages"]): DownloadCard => ({
    title: "Pricing review",
    createdAt: created,
    updatedAt: updated,
    messages,
  });

  it("writes the header and one section per message, labelled by speaker", () => {
    const text = conversationMarkdown(
      card([
        { role: "user", content: "[Mic] Shall we start?" },
        { role: "user", content: "[R1] Yes, go ahead." },
        { role: "user", content: "[R2] I have numbers." },
        { role: "user", content: "[Speaker] Someone else." },
        { role: "user", content: "[Meeting Meta] Verified speaker name: Alex" },
        { role: "assistant", content: "Suggested reply: ask about [R1] budget." },
      ]),
      { R1: "Dana" },
    );
    expect(text).toBe(
      [
        "# Pricing review",
        "",
        `**Created:** ${new Date(created).toLocaleString()}`,
        `**Updated:** ${new Date(updated).toLocaleString()}`,
        "**Messages:** 5",
        "",
        "---",
        "",
        "## Me: Shall we start?",
        "",
        "## Dana: Yes, go ahead.",
        "",
        "## Speaker 2: I have numbers.",
        "",
        "## Them: Someone else.",
        "",
        "## ASSISTANT: Suggested reply: ask about [R1] budget.",
        "",
      ].join("\n"),
    );
  });

  it("ignores a blank saved name", () => {
    expect(conversationMarkdown(card([{ role: "user", content: "[R3] hi" }]), { R3: "  " })).toContain(
      "## Speaker 3: hi",
    );
  });

  it("writes the header alone for a meeting without messages", () => {
    expect(conversationMarkdown(card([]), {}).endsWith("**Messages:** 0\n\n---\n\n")).toBe(true);
  });
});

describe("downloadConversation", () => {
  const stored = {
    id: "c1",
    title: "Stand-up: Monday",
    createdAt: created,
    updatedAt: updated,
    messages: [{ id: "m1", role: "user", content: "[R1] Morning", timestamp: created }],
  };

  it("reads the meeting and its speaker names, and saves the file under the title", async () => {
    const invoke = vi.fn((cmd: string) =>
      Promise.resolve(
        cmd === "db_get_conversation_by_id" ? stored : cmd === "db_get_meeting_cluster_names" ? { R1: "Kim" } : null,
      ),
    );
    const save = vi.fn();
    expect(await downloadConversation(invoke, { id: "c1" }, save)).toBe("Stand-up Monday.md");
    expect(invoke).toHaveBeenCalledWith("db_get_conversation_by_id", { id: "c1" });
    expect(invoke).toHaveBeenCalledWith("db_get_meeting_cluster_names", { conversationId: "c1" });
    expect(save).toHaveBeenCalledWith("Stand-up Monday.md", expect.stringContaining("## Kim: Morning"));
  });

  it("uses the messages it was given without reading the meeting", async () => {
    const invoke = vi.fn(() => Promise.resolve({}));
    const save = vi.fn();
    const row = {
      id: "c1",
      title: "Given",
      createdAt: 1,
      updatedAt: 2,
      messages: [{ role: "user", content: "[Mic] hi" }],
    };
    await downloadConversation(invoke, row, save);
    expect(invoke).not.toHaveBeenCalledWith("db_get_conversation_by_id", expect.anything());
    expect(save).toHaveBeenCalledWith("Given.md", expect.stringContaining("## Me: hi"));
  });

  it("keeps the numbered names when the speaker names cannot be read", async () => {
    const invoke = vi.fn((cmd: string) =>
      cmd === "db_get_conversation_by_id" ? Promise.resolve(stored) : Promise.reject("locked"),
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const save = vi.fn();
    await downloadConversation(invoke, { id: "c1" }, save);
    expect(save).toHaveBeenCalledWith(expect.any(String), expect.stringContaining("## Speaker 1: Morning"));
  });

  it("fails with Conversation not found for a deleted meeting", async () => {
    const save = vi.fn();
    await expect(downloadConversation(() => Promise.resolve(null), { id: "gone" }, save)).rejects.toThrow(
      "Conversation not found",
    );
    expect(save).not.toHaveBeenCalled();
  });
});

describe("downloadWithToasts", () => {
  const toaster = () => ({
    show: vi.fn(() => Promise.resolve()),
    showError: vi.fn(() => Promise.resolve()),
    dismiss: vi.fn(),
  });
  const stored = { id: "c1", title: "Plan", createdAt: 1, updatedAt: 2, messages: [] };

  it("says where the file was saved", async () => {
    const t = toaster();
    const ok = await downloadWithToasts(t, () => Promise.resolve(stored), { id: "c1" }, vi.fn());
    expect(ok).toBe(true);
    expect(t.show).toHaveBeenCalledWith("Conversation downloaded", "Saved as Plan.md", expect.anything());
  });

  it("shows the failure toast when the save fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = toaster();
    const save = () => {
      throw new Error("disk full");
    };
    const ok = await downloadWithToasts(t, () => Promise.resolve(stored), { id: "c1" }, save);
    expect(ok).toBe(false);
    expect(t.showError).toHaveBeenCalledWith(
      "Download failed",
      "We couldn't save this conversation. Please try again.",
    );
  });
});

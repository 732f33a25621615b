import { describe, expect, it } from "vitest";
import type { StoredCard } from "./card";
import { savedMeetingDeps, summarizeSavedMeeting } from "./saved-meeting";

describe("the summary of a recovered meeting", () => {
  it("is saved with the card's own times and announced to the summary window", async () => {
    let stored: StoredCard | null = {
      id: "meeting_1700000000000_ab12cd",
      title: "Meeting - 2023-11-14 22:13 (recovered)",
      createdAt: 1_700_000_000_000,
      updatedAt: 1_700_000_360_000,
      transcript: [{ id: "recovered-x-0", text: "[Mic] hello", timestamp: 1_700_000_000_000 }],
    };
    const calls: { cmd: string; args: Record<string, unknown> }[] = [];
    const invoke = (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      if (cmd === "db_get_conversation_by_id") return Promise.resolve(structuredClone(stored));
      if (cmd === "db_update_conversation") stored = structuredClone(args.conversation as StoredCard);
      if (cmd === "save_summary" && stored !== null) stored = { ...stored, summary: args.summary as string };
      if (cmd === "generate_summary") return Promise.resolve('{"title":"Recovered call","content":"- done"}');
      return Promise.resolve(null);
    };
    const deps = { ...savedMeetingDeps(invoke), sleep: () => Promise.resolve() };
    await summarizeSavedMeeting(invoke, "meeting_1700000000000_ab12cd", deps);
    expect(stored).toMatchObject({ createdAt: 1_700_000_000_000, updatedAt: 1_700_000_360_000, summary: "- done" });
    expect(calls).toContainEqual({
      cmd: "plugin:event|emit_to",
      args: expect.objectContaining({ target: "summary", event: "summary-ready" }) as unknown,
    });
  });

  it("fails with the recovery text when the meeting is missing", async () => {
    const invoke = () => Promise.resolve(null);
    await expect(summarizeSavedMeeting(invoke, "gone")).rejects.toThrow("The recovered transcript could not be saved.");
  });
});

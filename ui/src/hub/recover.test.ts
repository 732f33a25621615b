import { describe, expect, it, vi } from "vitest";
import type { RecoverDeps } from "./recover";
import { recoverMeeting } from "./recover";

const startedAt = new Date(2025, 2, 4, 14, 0).getTime();
const fileName = `meeting_${startedAt}_ab12cd-transcript.md`;
const meetingId = `meeting_${startedAt}_ab12cd`;
const markdown = "# Live meeting transcript\n\n[Mic 14:05] Hello\n\n[R1 14:07] Hi there\n";

// A back end that stores appended lines and answers the meeting with them.
function backend(o: { picked?: unknown; existing?: { title: string }; dropAppend?: boolean } = {}) {
  let stored: Record<string, unknown> | null = o.existing === undefined ? null : { id: meetingId, ...o.existing };
  const invoke = vi.fn((cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    switch (cmd) {
      case "pick_transcript_file":
        return Promise.resolve(o.picked === undefined ? { name: fileName, markdown } : o.picked);
      case "db_get_conversation_by_id":
        return Promise.resolve(args?.id === meetingId ? stored : null);
      case "db_append_conversation_transcript": {
        const progress = args?.progress as { title: string };
        if (o.dropAppend !== true) stored = { id: meetingId, title: progress.title, createdAt: 1, updatedAt: 2 };
        return Promise.resolve({ acceptedEntries: 2, appendedEntries: 2 });
      }
      default:
        return Promise.reject(`unexpected ${cmd}`);
    }
  });
  const summarize = vi.fn<(id: string) => Promise<void>>(() => Promise.resolve());
  const deps: RecoverDeps = { invoke, now: () => startedAt + 3_600_000, random: () => 0, summarize };
  return { invoke, deps, summarize };
}

describe("recoverMeeting", () => {
  it("appends the file's lines to its meeting and has the summary made", async () => {
    const { invoke, deps, summarize } = backend();
    const saved = vi.fn();
    expect(await recoverMeeting(deps, saved)).toEqual({
      conversationId: meetingId,
      title: "Meeting - 2025-03-04 14:00 (recovered)",
      lines: 2,
    });
    const append = invoke.mock.calls.find(([cmd]) => cmd === "db_append_conversation_transcript");
    expect(append?.[1]).toEqual({
      progress: {
        conversationId: meetingId,
        title: "Meeting - 2025-03-04 14:00 (recovered)",
        createdAt: startedAt,
        updatedAt: new Date(2025, 2, 4, 14, 7).getTime() + 1,
        meetingId: null,
        transcriptEntries: [
          { id: `recovered-${meetingId}-0`, text: "[Mic] Hello", timestamp: new Date(2025, 2, 4, 14, 5).getTime() },
          {
            id: `recovered-${meetingId}-1`,
            text: "[R1] Hi there",
            timestamp: new Date(2025, 2, 4, 14, 7).getTime() + 1,
          },
        ],
      },
    });
    expect(saved).toHaveBeenCalledOnce();
    expect(summarize).toHaveBeenCalledWith(meetingId);
  });

  it("keeps the title of the meeting the file belongs to", async () => {
    const { invoke, deps } = backend({ existing: { title: "Board prep" } });
    expect(await recoverMeeting(deps)).toMatchObject({ title: "Board prep" });
    const append = invoke.mock.calls.find(([cmd]) => cmd === "db_append_conversation_transcript");
    expect(append?.[1]).toMatchObject({ progress: { title: "Board prep" } });
  });

  it("ends quietly when the user cancels the picker", async () => {
    const { invoke, deps } = backend({ picked: null });
    expect(await recoverMeeting(deps)).toBeUndefined();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it("refuses a file without spoken lines before writing anything", async () => {
    const { invoke, deps } = backend({ picked: { name: fileName, markdown: "# Live meeting transcript\n\nNothing." } });
    await expect(recoverMeeting(deps)).rejects.toThrow("That file has no spoken lines to recover.");
    expect(invoke.mock.calls.map(([cmd]) => cmd)).toEqual(["pick_transcript_file"]);
  });

  it("fails when the meeting cannot be read back after the append", async () => {
    const { deps, summarize } = backend({ dropAppend: true });
    const saved = vi.fn();
    await expect(recoverMeeting(deps, saved)).rejects.toThrow("The recovered transcript could not be saved.");
    expect(saved).toHaveBeenCalledOnce();
    expect(summarize).not.toHaveBeenCalled();
  });

  it("passes on a failed append with the back end's text", async () => {
    const { invoke, deps } = backend();
    invoke.mockImplementation((cmd: string) =>
      cmd === "pick_transcript_file"
        ? Promise.resolve({ name: fileName, markdown })
        : cmd === "db_append_conversation_transcript"
          ? Promise.reject("Invalid transcript entry")
          : Promise.resolve(null),
    );
    const saved = vi.fn();
    await expect(recoverMeeting(deps, saved)).rejects.toBe("Invalid transcript entry");
    expect(saved).not.toHaveBeenCalled();
  });
});

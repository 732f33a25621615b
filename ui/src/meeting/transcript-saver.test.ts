import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../live/send-queue";
import { type SavedCard, type SavedEntry, TranscriptSaver } from "./transcript-saver";

interface SaverRig {
  saver: TranscriptSaver;
  card: SavedCard | undefined;
  history: SavedEntry[];
  appends: { at: number; ids: string[] }[];
  spools: { at: number; entries: number; reason: string }[];
  events: string[];
  warnings: string[];
  logged: string[];
  // The line-log calls in the order they reached the back end: "line <id>" or "close <stored>".
  lineLog: string[];
  lineArgs: Record<string, unknown>[];
  // While set, a line-log call waits for it to be called.
  holdLines: (() => void)[] | undefined;
  failLines: boolean;
  failAppends: boolean;
  add(text: string): void;
  show(text: string): void;
}

function saverRig(): SaverRig {
  const r: SaverRig = {
    card: { id: "c1", title: "Weekly", createdAt: 5, updatedAt: 0, meetingId: "m1" },
    history: [],
    appends: [],
    spools: [],
    events: [],
    warnings: [],
    logged: [],
    lineLog: [],
    lineArgs: [],
    holdLines: undefined,
    failLines: false,
    failAppends: false,
    saver: undefined as unknown as TranscriptSaver,
    add(text) {
      const at = Date.now();
      r.history.push({ id: `l${r.history.length}`, text, timestamp: at });
      if (r.card !== undefined) r.card.updatedAt = at;
      r.saver.noteChange();
    },
    // As the transcript shows a final line: into the history, then to the saver.
    show(text) {
      r.add(text);
      r.saver.lineShown(r.history[r.history.length - 1] as SavedEntry);
    },
  };
  const lineCall = async (name: string, args: Record<string, unknown>): Promise<unknown> => {
    if (r.holdLines !== undefined) await new Promise<void>((go) => r.holdLines?.push(go));
    if (r.failLines) throw new Error("No space left on device");
    r.lineArgs.push(args);
    r.lineLog.push(
      name === "spool_append_transcript_line"
        ? `line ${String((args.entry as SavedEntry).id)}`
        : `close ${String(args.stored)}`,
    );
    return null;
  };
  r.saver = new TranscriptSaver({
    clock: systemClock,
    invoke: (cmd, args) => {
      if (cmd === "db_append_conversation_transcript") {
        const progress = args.progress as { transcriptEntries: SavedEntry[] };
        if (r.failAppends) return Promise.reject("database is locked");
        r.appends.push({ at: Date.now(), ids: progress.transcriptEntries.map((e) => e.id) });
        return Promise.resolve({ acceptedEntries: 1, appendedEntries: 1 });
      }
      if (cmd === "spool_save_conversation") {
        const conversation = args.conversation as { entries: unknown[] };
        r.spools.push({ at: Date.now(), entries: conversation.entries.length, reason: args.reason as string });
        return Promise.resolve(true);
      }
      if (cmd === "persistence_log_event") r.events.push(`${String(args.eventName)} ${String(args.detail)}`);
      if (cmd === "spool_append_transcript_line" || cmd === "spool_close_transcript_lines") return lineCall(cmd, args);
      return Promise.resolve(null);
    },
    card: () => r.card,
    history: () => r.history,
    showWarning: () => r.warnings.push("shown"),
    dismissWarning: () => r.warnings.push("dismissed"),
    log: (line) => r.logged.push(line),
  });
  return r;
}

describe("saving the transcript", () => {
  beforeEach(() => vi.useFakeTimers({ now: 10_000 }));
  afterEach(() => vi.useRealTimers());

  it("appends new lines in one batch 500 ms after the last change", async () => {
    const r = saverRig();
    r.add("[Mic] one");
    await vi.advanceTimersByTimeAsync(300);
    r.add("[Mic] two");
    await vi.advanceTimersByTimeAsync(499);
    expect(r.appends).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.appends).toEqual([{ at: 10_800, ids: ["l0", "l1"] }]);
    r.add("[Mic] three");
    await vi.advanceTimersByTimeAsync(500);
    expect(r.appends.at(-1)?.ids).toEqual(["l2"]);
  });

  it("does not save a card without a title or before its first update", async () => {
    const r = saverRig();
    r.card = { id: "c1", title: "", createdAt: 0, updatedAt: 0, meetingId: null };
    r.add("[Mic] one");
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.appends).toEqual([]);
  });

  it("backs off 500, 1000, 2000 ms; warns once at the third failure; a success dismisses it", async () => {
    const r = saverRig();
    r.failAppends = true;
    r.add("[Mic] one");
    await vi.advanceTimersByTimeAsync(500);
    expect(r.saver.failures).toBe(1);
    expect(r.warnings).toEqual([]);
    await vi.advanceTimersByTimeAsync(499);
    expect(r.saver.failures).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.saver.failures).toBe(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.saver.failures).toBe(3);
    expect(r.warnings).toEqual(["shown"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.saver.failures).toBe(4);
    expect(r.warnings).toEqual(["shown"]);
    r.failAppends = false;
    await vi.advanceTimersByTimeAsync(4000);
    expect(r.appends).toEqual([{ at: 18_000, ids: ["l0"] }]);
    expect(r.warnings).toEqual(["shown", "dismissed"]);
    expect(r.events).toEqual(["append_recovered after_failures=4"]);
    expect(r.saver.failures).toBe(0);
  });

  it("stops retrying after more than five failures", async () => {
    const r = saverRig();
    r.failAppends = true;
    r.add("[Mic] one");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.saver.failures).toBe(6);
  });

  it("spools the whole transcript on failure, at most every 3 s, and writes a held-back spool when the window ends", async () => {
    const r = saverRig();
    r.failAppends = true;
    r.add("[Mic] one");
    await vi.advanceTimersByTimeAsync(500);
    expect(r.spools).toEqual([{ at: 10_500, entries: 1, reason: "database is locked" }]);
    r.add("[Mic] two");
    await vi.advanceTimersByTimeAsync(500);
    // The second failure falls inside the window: held back, not dropped.
    expect(r.spools).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2499);
    expect(r.spools).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.spools.at(-1)).toEqual({ at: 13_500, entries: 2, reason: "database is locked" });
  });

  it("flush appends everything at once and is idle afterwards", async () => {
    const r = saverRig();
    r.add("[Mic] one");
    r.add("[Mic] two");
    await r.saver.flush();
    expect(r.appends.flatMap((a) => a.ids)).toEqual(["l0", "l1"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.appends).toHaveLength(1);
  });

  it("a flush that cannot append spools every line at once and fails", async () => {
    const r = saverRig();
    r.failAppends = true;
    r.add("[Mic] one");
    await vi.advanceTimersByTimeAsync(500);
    r.add("[Mic] two");
    r.add("[Mic] three");
    await expect(r.saver.flush()).rejects.toThrow(
      "Transcript persistence did not reach an idle boundary after 6 attempts",
    );
    expect(r.spools.at(-1)).toMatchObject({ entries: 3, reason: "flush_failed" });
    expect(r.events.at(-1)).toBe("meeting_stop outcome=spooled stage=append entries=3");
  });

  it("lines restored from the card itself count as stored", async () => {
    const r = saverRig();
    r.history.push(
      { id: "restored-c1-0-1", text: "[Mic] old", timestamp: 1 },
      { id: "restored-c1-1-2", text: "[Mic] old two", timestamp: 2 },
      { id: "resume-divider-3", text: "[--- Resumed ---]", timestamp: 3, isResumeDivider: true },
    );
    r.add("[Mic] new");
    await vi.advanceTimersByTimeAsync(500);
    expect(r.appends).toEqual([{ at: 10_500, ids: ["resume-divider-3", "l3"] }]);
  });

  it("a save that runs when the card changes does not count for the new card", async () => {
    const r = saverRig();
    r.add("[Mic] one");
    r.card = { id: "c2", title: "Other", createdAt: 0, updatedAt: 20_000, meetingId: null };
    r.history.length = 0;
    r.saver.noteChange();
    r.add("[Mic] fresh");
    await vi.advanceTimersByTimeAsync(500);
    expect(r.appends).toEqual([{ at: 10_500, ids: ["l0"] }]);
    expect(r.saver.persistedCount).toBe(1);
  });

  it("each shown line goes to the line log at once, before the batch", async () => {
    const r = saverRig();
    r.show("[Mic] one");
    await vi.advanceTimersByTimeAsync(0);
    expect(r.lineLog).toEqual(["line l0"]);
    expect(r.appends).toEqual([]);
    expect(r.lineArgs[0]).toEqual({
      conversation: { conversationId: "c1", title: "Weekly", createdAt: 5, updatedAt: 10_000, meetingId: "m1" },
      entry: { id: "l0", text: "[Mic] one", timestamp: 10_000 },
    });
    r.show("[R1] two");
    await vi.advanceTimersByTimeAsync(500);
    expect(r.lineLog).toEqual(["line l0", "line l1"]);
    expect(r.appends.flatMap((a) => a.ids)).toEqual(["l0", "l1"]);
  });

  it("line-log calls go one after another, in the order the lines came", async () => {
    const r = saverRig();
    r.holdLines = [];
    r.show("[Mic] one");
    r.show("[Mic] two");
    await vi.advanceTimersByTimeAsync(0);
    expect(r.holdLines).toHaveLength(1);
    r.holdLines.shift()?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.lineLog).toEqual(["line l0"]);
    expect(r.holdLines).toHaveLength(1);
    r.holdLines.shift()?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.lineLog).toEqual(["line l0", "line l1"]);
  });

  it("no line log without a card id", async () => {
    const r = saverRig();
    r.card = { id: "", title: "Weekly", createdAt: 0, updatedAt: 0, meetingId: null };
    r.show("[Mic] one");
    await r.saver.flush();
    expect(r.lineLog).toEqual([]);
  });

  it("a flush that stores every line removes the line log, after the lines on their way", async () => {
    const r = saverRig();
    r.show("[Mic] one");
    r.show("[Mic] two");
    await r.saver.flush();
    expect(r.lineLog).toEqual(["line l0", "line l1", "close true"]);
    expect(r.lineArgs.at(-1)).toEqual({ conversationId: "c1", stored: true });
    r.saver.reset();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.lineLog).toHaveLength(3);
  });

  it("a flush that cannot append leaves the line log for the next open", async () => {
    const r = saverRig();
    r.failAppends = true;
    r.show("[Mic] one");
    await expect(r.saver.flush()).rejects.toThrow("did not reach an idle boundary");
    expect(r.lineLog).toEqual(["line l0", "close false"]);
  });

  it("a meeting that ends without a flush leaves its line log for the next open", async () => {
    const r = saverRig();
    r.show("[Mic] one");
    r.saver.reset();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.lineLog).toEqual(["line l0", "close false"]);
  });

  it("a line log that cannot be written is only logged; the batch still saves", async () => {
    const r = saverRig();
    r.failLines = true;
    r.show("[Mic] one");
    await r.saver.flush();
    expect(r.logged).toContain("[Persistence] Could not log the transcript line:");
    expect(r.appends.flatMap((a) => a.ids)).toEqual(["l0"]);
  });
});

import { describe, expect, it } from "vitest";
import { deferred, fakeDeps, settle, type FakeDeps } from "./fake-deps";
import { Journal } from "./journal";
import { PiSession } from "./session";
import type { JournalEvent } from "./types";

function journalRig(o: { meetingId?: string; valid?: () => boolean } = {}) {
  const deps = fakeDeps();
  const meetingId = o.meetingId ?? `meeting-${Math.random()}`;
  const session = new PiSession(deps, { meetingId, journalId: "journal-1" });
  const journal = new Journal({
    deps,
    meetingId,
    journalId: "journal-1",
    contextKind: "live_meeting",
    session,
    valid: o.valid ?? (() => true),
    modeId: () => "mode-1",
  });
  return { deps, session, journal, meetingId };
}

const ev = (eventId: string, content = "text"): JournalEvent => ({
  source: "transcript_final",
  eventId,
  timestamp: 1,
  content,
});

const appendSizes = (deps: FakeDeps) =>
  deps.callsOf("append_meeting_context_journal").map((args) => (args.input as { events: unknown[] }).events.length);

describe("journal flush", () => {
  it("appends 300 events of 1,292 units in batches of 46, syncing after each", async () => {
    const { deps, journal } = journalRig();
    journal.enqueue(...Array.from({ length: 300 }, (_, i) => ev(String(i).padStart(36, "0"), "x".repeat(1000))));
    await journal.flush();
    expect(appendSizes(deps)).toEqual([46, 46, 46, 46, 46, 46, 24]);
    expect(deps.calls.map((c) => c.cmd).slice(0, 4)).toEqual([
      "append_meeting_context_journal",
      "meeting_pi_sync",
      "append_meeting_context_journal",
      "meeting_pi_sync",
    ]);
    expect(journal.queue).toEqual([]);
    expect(deps.appended().map((e) => e.eventId)).toEqual(
      Array.from({ length: 300 }, (_, i) => String(i).padStart(36, "0")),
    );
  });

  it("sends the scope and the kind with every append", async () => {
    const { deps, journal, meetingId } = journalRig();
    journal.enqueue(ev("a"));
    await journal.flush();
    expect(deps.callsOf("append_meeting_context_journal")[0]).toEqual({
      input: { meetingId, journalId: "journal-1", contextKind: "live_meeting", events: [ev("a")] },
    });
  });

  it("syncs from the offset the last sync returned, with the owned ids once", async () => {
    const { deps, journal, session, meetingId } = journalRig();
    session.own("user-1");
    journal.enqueue(ev("a"));
    await journal.flush();
    journal.enqueue(ev("b"));
    await journal.flush();
    expect(deps.callsOf("meeting_pi_sync")).toEqual([
      { meetingId, journalId: "journal-1", fromOffset: 0, modeId: "mode-1", replace: false, ownedEventIds: ["user-1"] },
      { meetingId, journalId: "journal-1", fromOffset: 100, modeId: "mode-1", replace: false, ownedEventIds: [] },
    ]);
    expect(journal.offset).toBe(200);
    expect(session.contextChars).toBe(400);
  });

  it("keeps the owned ids when the sync fails, for the next one", async () => {
    const { deps, journal, session } = journalRig();
    session.own("user-1");
    deps.on("meeting_pi_sync", () => {
      throw "worker unavailable";
    });
    await expect(journal.flush()).rejects.toBe("worker unavailable");
    deps.on("meeting_pi_sync", () => ({ nextOffset: 5, contextChars: 1 }));
    await journal.flush();
    expect(deps.callsOf("meeting_pi_sync").map((a) => a.ownedEventIds)).toEqual([["user-1"], ["user-1"]]);
  });

  it("with nothing queued syncs only until synced", async () => {
    const { deps, journal } = journalRig();
    await journal.flush();
    await journal.flush();
    expect(deps.callsOf("meeting_pi_sync")).toHaveLength(1);
    journal.synced = false;
    await journal.flush();
    expect(deps.callsOf("meeting_pi_sync")).toHaveLength(2);
  });

  it("does nothing for a runtime that is no longer valid, but the close still drains", async () => {
    const { deps, journal } = journalRig({ valid: () => false });
    journal.enqueue(ev("a"), ev("b"));
    await journal.flush();
    expect(deps.calls).toEqual([]);
    await journal.drain();
    expect(appendSizes(deps)).toEqual([2]);
    expect(deps.callsOf("meeting_pi_sync")).toEqual([]);
  });

  it("a failed append fails the flush and keeps the queue", async () => {
    const { deps, journal } = journalRig();
    deps.on("append_meeting_context_journal", () => {
      throw "meeting context is unavailable";
    });
    journal.enqueue(ev("a"));
    await expect(journal.flush()).rejects.toBe("meeting context is unavailable");
    expect(journal.queue.map((e) => e.eventId)).toEqual(["a"]);
  });

  it.each([
    "meeting context event id was reused with different content",
    "meeting context correction target is unavailable",
  ])("after %j resends one by one and drops only the refused record", async (refusal) => {
    const { deps, journal } = journalRig();
    deps.on("append_meeting_context_journal", (args) => {
      const { events } = args.input as { events: JournalEvent[] };
      if (events.some((e) => e.eventId === "bad")) throw refusal;
      return { accepted: events.length };
    });
    journal.enqueue(ev("a"), { ...ev("bad"), source: "transcript_correction", correctsId: "gone" }, ev("c"));
    await journal.flush();
    expect(appendSizes(deps)).toEqual([3, 1, 1, 1]);
    expect(journal.queue).toEqual([]);
    expect(deps.lines).toContain(
      "[MeetingAgent] journal refused a record; dropped source=transcript_correction eventId=bad",
    );
    expect(deps.reports).toEqual([
      { flow: "meeting_context", code: "record_refused", fields: { source: "transcript_correction" } },
    ]);
  });

  it("reports refused records once per meeting", async () => {
    const meetingId = `meeting-once-${Math.random()}`;
    for (let round = 0; round < 2; round++) {
      const { deps, journal } = journalRig({ meetingId });
      deps.on("append_meeting_context_journal", () => {
        throw "meeting context event id was reused with different content";
      });
      journal.enqueue(ev("a"), ev("b"));
      await journal.flush();
      expect(deps.lines.filter((l) => l.includes("refused"))).toHaveLength(2);
      expect(deps.reports).toHaveLength(round === 0 ? 1 : 0);
    }
  });

  it("fails when a record sent alone fails for another reason", async () => {
    const { deps, journal } = journalRig();
    deps.on("append_meeting_context_journal", (args) => {
      const { events } = args.input as { events: JournalEvent[] };
      if (events.length > 1) throw "meeting context correction target is unavailable";
      throw "Unauthorized";
    });
    journal.enqueue(ev("a"), ev("b"));
    await expect(journal.flush()).rejects.toBe("Unauthorized");
    expect(journal.queue).toHaveLength(2);
  });

  it("joins flushes asked for while one waits, and runs one after another", async () => {
    const { deps, journal } = journalRig();
    const gate = deferred<unknown>();
    let appends = 0;
    deps.on("append_meeting_context_journal", () => (++appends === 1 ? gate.promise : { accepted: 1 }));
    journal.enqueue(ev("a"));
    const running = journal.flush();
    await settle();
    journal.enqueue(ev("b"));
    const waiting = journal.flush();
    const joined = journal.flush();
    expect(joined).toBe(waiting);
    expect(waiting).not.toBe(running);
    await settle();
    expect(appendSizes(deps)).toEqual([1]);
    gate.resolve({ accepted: 1 });
    await Promise.all([running, waiting]);
    expect(appendSizes(deps)).toEqual([1, 1]);
    expect(deps.appended().map((e) => e.eventId)).toEqual(["a", "b"]);
  });

  it("a failed flush does not stop the chain", async () => {
    const { deps, journal } = journalRig();
    deps.on("append_meeting_context_journal", () => {
      throw "disk full";
    });
    journal.enqueue(ev("a"));
    const failing = journal.flush();
    const next = journal.run(() => Promise.resolve("ran"));
    await expect(failing).rejects.toBe("disk full");
    await expect(next).resolves.toBe("ran");
  });
});

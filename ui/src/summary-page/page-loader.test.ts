import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StoredCard } from "../summary/card";
import { SummaryLoader, pendingLimitMs, pollIntervalMs } from "./page-loader";

const card = (summary?: string): StoredCard => ({
  id: "c1",
  title: "Sync",
  createdAt: 1,
  updatedAt: 2,
  ...(summary === undefined ? {} : { summary }),
});

function loader(read: () => unknown, awaiting = true, spool: () => unknown = () => null) {
  const invoke = vi.fn((cmd: string) => {
    if (cmd === "spool_status") return Promise.resolve(spool());
    return Promise.resolve().then(read);
  });
  const clock = {
    setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as number),
    setInterval: (cb: () => void, ms: number) => setInterval(cb, ms),
    clearInterval: (h: unknown) => clearInterval(h as number),
  };
  const l = new SummaryLoader({ invoke, clock, log: () => {} }, "c1", awaiting);
  return { l, invoke };
}

describe("SummaryLoader", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [card("Done"), true, { phase: "card", pending: false }],
    [card(), true, { phase: "card", pending: true }],
    [card("  "), true, { phase: "card", pending: true }],
    [card(), false, { phase: "card", pending: false }],
    [null, false, { phase: "missing", spool: undefined }],
  ])("reads %j (awaiting %s)", async (answer, awaiting, state) => {
    const { l } = loader(() => answer, awaiting);
    await l.start();
    expect(l.state()).toMatchObject(state);
    l.stop();
  });

  it.each([
    ["/spool/c1.json", { path: "/spool/c1.json" }],
    [null, "none"],
    ["", "none"],
  ])("asks the spool about a missing card it awaits (%j)", async (answer, spool) => {
    const { l } = loader(
      () => null,
      true,
      () => answer,
    );
    await l.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state()).toMatchObject({ phase: "missing", spool });
  });

  it("shows the back end's text when the read fails", async () => {
    const { l } = loader(() => Promise.reject("database is locked"));
    await l.start();
    expect(l.state()).toMatchObject({ phase: "failed", error: "database is locked" });
  });

  it("polls a pending card until its summary is there", async () => {
    let answer = card();
    const { l, invoke } = loader(() => answer);
    await l.start();
    await vi.advanceTimersByTimeAsync(pollIntervalMs * 2);
    expect(invoke).toHaveBeenCalledTimes(3);
    expect(l.state().pending).toBe(true);
    answer = card("Ready now");
    await vi.advanceTimersByTimeAsync(pollIntervalMs);
    expect(l.state()).toMatchObject({ pending: false, card: { summary: "Ready now" } });
    await vi.advanceTimersByTimeAsync(pollIntervalMs * 3);
    expect(invoke).toHaveBeenCalledTimes(4);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops waiting after 90 s", async () => {
    const { l } = loader(() => card());
    await l.start();
    await vi.advanceTimersByTimeAsync(pendingLimitMs - 1);
    expect(l.state().pending).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(l.state().pending).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends the wait on summary-ready for its card only, with the event's speaker and summary", async () => {
    const { l } = loader(() => card());
    await l.start();
    l.onSummaryReady({ conversationId: "other", summary: "x" });
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state().pending).toBe(true);
    l.onSummaryReady({ conversationId: "c1", summary: "From the event", title: "New", speakerName: "Ana" });
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state()).toMatchObject({
      pending: false,
      speakerName: "Ana",
      chatRevision: 1,
      card: { summary: "From the event", title: "New" },
    });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the card once the spool was merged into the database", async () => {
    let answer: StoredCard | null = null;
    const { l } = loader(
      () => answer,
      true,
      () => "/spool/c1.json",
    );
    await l.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state()).toMatchObject({ phase: "missing", spool: { path: "/spool/c1.json" } });
    answer = card("Recovered");
    l.onSpoolReconciled({ conversationId: "other" });
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state().phase).toBe("missing");
    l.onSpoolReconciled({ conversationId: "c1" });
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state()).toMatchObject({ phase: "card", spool: undefined, card: { summary: "Recovered" } });
  });

  it("keeps a change the page made over a read that started before it", async () => {
    let release: (v: unknown) => void = () => {};
    const { l } = loader(() => new Promise((resolve) => (release = resolve)));
    l.onSpoolReconciled({ conversationId: "c1" });
    await vi.advanceTimersByTimeAsync(0);
    l.setCard(card("Edited"));
    release(card("Stale"));
    await vi.advanceTimersByTimeAsync(0);
    expect(l.state().card?.summary).toBe("Edited");
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { summarizeAtStop, summaryRoute, type StoppedMeeting, type SummaryStopDeps } from "./at-stop";
import type { StoredCard } from "./card";

type Handler = (args: Record<string, unknown>) => unknown;

// The database and back end the summary talks to: a card store and scripted commands.
function harness(handlers: Record<string, Handler> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const cards = new Map<string, StoredCard>();
  const sent: { to: string; event: string; payload: unknown }[] = [];
  const toasts: { title: string; id: string | undefined }[] = [];
  const logs: string[] = [];
  const base: Record<string, Handler> = {
    db_get_conversation_by_id: ({ id }) => structuredClone(cards.get(id as string) ?? null),
    db_update_conversation: ({ conversation }) => {
      const card = conversation as StoredCard;
      cards.set(card.id, structuredClone(card));
      return null;
    },
    save_summary: ({ conversationId, title, summary }) => {
      const card = cards.get(conversationId as string);
      if (card !== undefined) Object.assign(card, { title, summary });
      return null;
    },
    db_get_meeting_cluster_names: () => ({}),
    generate_summary: () => JSON.stringify({ title: "Budget review", content: "## Decisions\n- Ship it" }),
  };
  const deps: SummaryStopDeps = {
    invoke: (cmd, args = {}) => {
      calls.push({ cmd, args });
      const handler = handlers[cmd] ?? base[cmd];
      try {
        return Promise.resolve(handler === undefined ? null : handler(args));
      } catch (error) {
        return Promise.reject(error as Error);
      }
    },
    emit: (event, payload) => sent.push({ to: "*", event, payload }),
    emitTo: (to, event, payload) => sent.push({ to, event, payload }),
    toast: (title, _d, options) => toasts.push({ title, id: options.id }),
    sleep: () => Promise.resolve(),
    now: () => 5000,
    log: (line) => logs.push(line),
  };
  const called = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const events = (name: string) => sent.filter((s) => s.event === name);
  return { deps, cards, calls, called, events, toasts, logs };
}

const card: StoredCard = {
  id: "c1",
  title: "Meeting - 2026-03-04 09:05",
  createdAt: 1000,
  updatedAt: 2000,
  messages: [],
};
const line = (n: number, text = `line ${n}`) => ({ id: `l${n}`, text: `[Mic] ${text}`, timestamp: 1000 + n });
const meeting = (over: Partial<StoppedMeeting> = {}): StoppedMeeting => ({ card, lines: [line(1), line(2)], ...over });
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the summary at a meeting's stop", () => {
  let h: ReturnType<typeof harness>;
  beforeEach(() => {
    h = harness();
    h.cards.set("c1", structuredClone(card));
  });

  it("saves the transcript, opens the meeting's page, then saves and announces the summary", async () => {
    await summarizeAtStop(h.deps, meeting());
    await flush();
    const stored = h.cards.get("c1");
    expect(stored?.title).toBe("Budget review");
    expect(stored?.summary).toBe("## Decisions\n- Ship it");
    expect(stored?.transcript?.map((e) => e.id)).toEqual(["l1", "l2"]);
    expect(h.called("generate_summary")[0]?.args).toEqual({ transcriptions: "[Mic] line 1\n[Mic] line 2" });
    expect(h.events("open-dashboard-dialog-route").map((e) => e.payload)).toEqual([
      summaryRoute("c1"),
      summaryRoute("c1"),
    ]);
    expect(summaryRoute("c1")).toBe("/summary/chat?conversationId=c1&awaitingSummary=1");
    expect(h.events("summary-ready")).toHaveLength(2);
    expect(h.events("summary-ready")[0]).toMatchObject({
      to: "summary",
      payload: { conversationId: "c1", title: "Budget review" },
    });
    expect(h.called("store_meeting_summary")[0]?.args).toEqual({
      conversationId: "c1",
      summary: "## Decisions\n- Ship it",
    });
    expect(h.called("persistence_log_event")[0]?.args.detail).toBe("outcome=saved stage=summary entries=2 readback=ok");
    expect(h.called("spool_save_conversation")).toHaveLength(0);
  });

  it("orders the steps: transcript saved and page opened before the back end is asked", async () => {
    await summarizeAtStop(
      h.deps,
      meeting({ invitees: [{ email: "ana@example.com", name: "Ana" }, { name: "no mail" }] }),
    );
    const order = h.calls.map((c) => c.cmd);
    expect(order.indexOf("db_update_conversation")).toBeLessThan(order.indexOf("show_summary_window"));
    expect(order.indexOf("db_save_meeting_calendar_attendees")).toBeLessThan(order.indexOf("generate_summary"));
    expect(h.called("db_save_meeting_calendar_attendees")[0]?.args.attendees).toEqual([
      { email: "ana@example.com", name: "Ana" },
    ]);
    expect(h.called("generate_summary")[0]?.args.expectedParticipants).toEqual(["Ana"]);
  });

  it.each([
    ["a calendar title on the card", "Design review - Google Calendar", undefined, "Design review - Google Calendar"],
    [
      "a calendar title of the meeting",
      "Meeting - 2026-03-04 09:05",
      "Planning - Google Calendar",
      "Planning - Google Calendar",
    ],
    ["no calendar title", "Meeting - 2026-03-04 09:05", undefined, "Budget review"],
  ])("keeps the title with %s", async (_, title, calendarTitle, expected) => {
    h.cards.set("c1", { ...card, title });
    await summarizeAtStop(h.deps, meeting({ card: { ...card, title }, ...(calendarTitle ? { calendarTitle } : {}) }));
    expect(h.cards.get("c1")?.title).toBe(expected);
  });

  it("falls back to a summary of its own and says so when the service cannot be reached", async () => {
    let tries = 0;
    h = harness({
      generate_summary: () => {
        tries++;
        throw new Error("offline");
      },
    });
    h.cards.set("c1", structuredClone(card));
    await summarizeAtStop(h.deps, meeting());
    expect(tries).toBe(2);
    expect(h.events("summary-soft-error")[0]?.payload).toMatchObject({ title: "AI summary unavailable" });
    expect(h.cards.get("c1")?.summary).toContain("## Key Points\n- [Mic] line 1");
    expect(h.cards.get("c1")?.title).toBe(card.title);
  });

  it.each([
    ["an empty reply", () => ""],
    ["a reply that is not JSON", () => "I could not do it"],
  ])("uses the fallback for %s", async (_, reply) => {
    h = harness({ generate_summary: reply });
    h.cards.set("c1", structuredClone(card));
    await summarizeAtStop(h.deps, meeting());
    expect(h.cards.get("c1")?.summary).toMatch(/^### Summary\n\[Mic\] line 1/);
  });

  it("names the verified speaker in the request and keeps it on the card", async () => {
    await summarizeAtStop(h.deps, meeting({ verifiedSpeakerName: "Dana", attendeeIdentity: "x@example.com" }));
    expect(h.called("generate_summary")[0]?.args.speakerName).toBe("Dana");
    expect(h.cards.get("c1")?.messages).toContainEqual(
      expect.objectContaining({ role: "system", content: "[Meeting Meta] Verified speaker name: Dana" }),
    );
  });

  it("writes the lines' mirroring messages with the card, each once, beside the stored ones", async () => {
    const mirror = (n: number) => ({ id: `msg_${n}_user`, role: "user", content: `[Mic] line ${n}`, timestamp: n });
    h.cards.set("c1", { ...card, messages: [mirror(1)] });
    await summarizeAtStop(
      h.deps,
      meeting({ card: { ...card, messages: [mirror(2), mirror(1)] }, verifiedSpeakerName: "Dana" }),
    );
    expect(h.cards.get("c1")?.messages?.map((m) => m.id)).toEqual(["msg_1_user", "msg_2_user", "meta-speaker-c1"]);
  });

  it("uses the stored lines when the card holds more than memory", async () => {
    h.cards.set("c1", { ...card, transcript: [line(1), line(2), line(3)] });
    await summarizeAtStop(h.deps, meeting({ lines: [] }));
    expect(h.logs).toContain("[Summary] Recovered 3 transcript lines from the card");
    expect(h.called("generate_summary")[0]?.args.transcriptions).toBe("[Mic] line 1\n[Mic] line 2\n[Mic] line 3");
  });

  it("stops when there is nothing to summarize", async () => {
    await summarizeAtStop(h.deps, meeting({ lines: [{ id: "l1", text: "  ", timestamp: 1 }] }));
    expect(h.logs).toContain("[Summary] Nothing to summarize — no transcript");
    expect(h.called("generate_summary")).toHaveLength(0);
  });

  it("re-announces the old summary of a resumed meeting that added nothing", async () => {
    h.cards.set("c1", { ...card, summary: "old summary" });
    await summarizeAtStop(
      h.deps,
      meeting({ lines: [line(1), { id: "r", text: "[--- Resumed at 10:42 ---]", timestamp: 9 }] }),
    );
    await flush();
    expect(h.called("generate_summary")).toHaveLength(0);
    expect(h.cards.get("c1")?.updatedAt).toBe(5000);
    expect(h.events("summary-ready").map((e) => (e.payload as { summary: string }).summary)).toEqual([
      "old summary",
      "old summary",
    ]);
  });

  it("spools the meeting and says so when the summary does not read back", async () => {
    h = harness({ save_summary: () => null });
    h.cards.set("c1", structuredClone(card));
    h.cards.set = function (id, value) {
      // The database keeps the transcript but loses every summary written.
      return Map.prototype.set.call(this, id, { ...value, summary: null }) as typeof h.cards;
    };
    await summarizeAtStop(h.deps, meeting());
    await flush();
    const spooled = h.called("spool_save_conversation")[0]?.args;
    expect(spooled?.conversation).toMatchObject({ conversationId: "c1", summary: "## Decisions\n- Ship it" });
    expect(String(spooled?.reason)).toContain("Generated summary was not durably stored");
    expect(h.called("persistence_log_event")[0]?.args.detail).toBe(
      "outcome=spooled stage=summary entries=2 readback=failed",
    );
    expect(h.toasts).toEqual([{ title: "This meeting's summary is not saved yet", id: "meeting-save-failed:c1" }]);
    expect(h.events("summary-ready")).toHaveLength(2);
    expect(h.called("store_meeting_summary")).toHaveLength(0);
  });

  it("retries a failing write three times before giving up", async () => {
    let writes = 0;
    h = harness({
      db_update_conversation: () => {
        writes++;
        throw new Error("disk I/O error");
      },
    });
    await summarizeAtStop(h.deps, meeting());
    // One transcript save, then three tries of the summary's card write.
    expect(writes).toBe(4);
    expect(String(h.called("spool_save_conversation")[0]?.args.reason)).toContain("disk I/O error");
  });
});

import { describe, expect, it } from "vitest";
import type { StoredCard } from "../summary/card";
import { regenerateNotices, regenerateSummary, regeneratedFallback, regenerationTranscript } from "./regenerate";

describe("regenerationTranscript", () => {
  it.each([
    [
      "lines with their prefixes, tags where the text has none, markers kept",
      {
        transcript: [
          { id: "1", text: "[Mic] hello", timestamp: 1 },
          { id: "2", text: "plain mic line", timestamp: 2, speakerTag: "mic" },
          { id: "3", text: "plain other line", timestamp: 3, speakerTag: "R2" },
          { id: "4", text: "  ", timestamp: 4 },
          { id: "5", text: "[--- Resumed at 10:42 ---]", timestamp: 5 },
          { id: "6", text: "no tag at all", timestamp: 6 },
          { id: "7", text: "[R1] voice", timestamp: 7 },
        ],
      },
      "[Mic] hello\n[Mic] plain mic line\n[Speaker] plain other line\n[--- Resumed at 10:42 ---]\n[Speaker] no tag at all\n[R1] voice",
    ],
    [
      "the user messages of a card without lines",
      {
        transcript: [],
        messages: [
          { id: "a", role: "user", content: "[Mic] first", timestamp: 1 },
          { id: "b", role: "system", content: "[Meeting Meta] Verified speaker name: Ana", timestamp: 2 },
          { id: "c", role: "user", content: "[Meeting Meta] Verified speaker name: Ana", timestamp: 3 },
          { id: "d", role: "user", content: "What was decided?", timestamp: 4, source: "summary_chat" },
          { id: "e", role: "assistant", content: "Nothing", timestamp: 5 },
          { id: "f", role: "user", content: "[R1] second", timestamp: 6, source: "meeting_assist" },
        ],
      },
      "[Mic] first\n[R1] second",
    ],
    ["nothing at all", {}, ""],
  ])("%s", (_, card: Pick<StoredCard, "transcript" | "messages">, text) => {
    expect(regenerationTranscript(card)).toBe(text);
  });
});

const card: StoredCard = {
  id: "c1",
  title: "Weekly sync",
  createdAt: 1,
  updatedAt: 2,
  summary: "Old summary",
  transcript: [{ id: "1", text: "[Mic] We pick vendor A", timestamp: 1 }],
  messages: [{ id: "q", role: "user", content: "Q?", timestamp: 3, source: "summary_chat" }],
};

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

function backEnd(answers: Answers) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const invoke = (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const answer = answers[cmd];
    return Promise.resolve().then(() => (answer === undefined ? null : answer(args)));
  };
  return { calls, invoke };
}

const reply = JSON.stringify({ title: "Vendor choice", content: "## Key Points\n- Vendor A" });
const fail = () => Promise.reject("database is locked");
const deps = (invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) => ({
  invoke,
  log: () => {},
  sleep: () => Promise.resolve(),
});

describe("regenerateSummary", () => {
  it.each([
    ["both writes work", {}, regenerateNotices.done],
    ["the summary columns fail", { save_summary: fail }, regenerateNotices.done],
    ["the card write fails", { db_update_conversation: fail }, regenerateNotices.done],
    ["both writes fail", { save_summary: fail, db_update_conversation: fail }, regenerateNotices.localOnly],
  ])("tells the user when %s", async (_, failures: Answers, notice) => {
    const { calls, invoke } = backEnd({ generate_summary: () => reply, ...failures });
    const outcome = await regenerateSummary(deps(invoke), card, "Ana");
    expect(outcome.notice).toEqual(notice);
    expect(outcome.card).toMatchObject({ title: "Vendor choice", summary: "## Key Points\n- Vendor A" });
    expect(calls.find((c) => c.cmd === "generate_summary")?.args).toMatchObject({
      transcriptions: "[Mic] We pick vendor A",
      speakerName: "Ana",
    });
    const written = calls.find((c) => c.cmd === "db_update_conversation")?.args.conversation;
    expect(written).toMatchObject({ id: "c1", title: "Vendor choice", messages: card.messages });
    expect(calls.find((c) => c.cmd === "store_meeting_summary")?.args).toEqual({
      conversationId: "c1",
      summary: "## Key Points\n- Vendor A",
    });
  });

  it.each([
    ["the service fails twice", { generate_summary: fail }, "Weekly sync"],
    ["the reply does not parse", { generate_summary: () => "not json" }, "Weekly sync"],
    ["the reply has no content", { generate_summary: () => JSON.stringify({ title: "T", content: " " }) }, "T"],
  ])("uses the stand-in summary when %s", async (_, answers: Answers, title) => {
    const { calls, invoke } = backEnd(answers);
    const outcome = await regenerateSummary(deps(invoke), card, undefined);
    expect(outcome.card?.summary).toBe(regeneratedFallback);
    expect(outcome.card?.title).toBe(title);
    expect(calls.find((c) => c.cmd === "save_summary")?.args.summary).toBe(regeneratedFallback);
  });

  it("keeps a calendar title", async () => {
    const { invoke } = backEnd({ generate_summary: () => reply });
    const outcome = await regenerateSummary(deps(invoke), { ...card, title: "Plan - Google Calendar" }, undefined);
    expect(outcome.card?.title).toBe("Plan - Google Calendar");
  });

  it("asks nothing when there is no transcript", async () => {
    const { calls, invoke } = backEnd({});
    const outcome = await regenerateSummary(deps(invoke), { ...card, transcript: [], messages: [] }, undefined);
    expect(outcome).toEqual({ card: undefined, notice: regenerateNotices.nothing });
    expect(calls).toEqual([]);
  });

  it("changes nothing when something unexpected breaks", async () => {
    const invoke = () => {
      throw new Error("bridge gone");
    };
    const outcome = await regenerateSummary(deps(invoke), card, undefined);
    expect(outcome).toEqual({ card: undefined, notice: regenerateNotices.failed });
  });
});

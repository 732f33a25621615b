import { afterEach, describe, expect, it } from "vitest";
import type { StoredCard } from "./card";
import { buildSummaryInput, fetchSummaryReply, readInvitees, sharedClusterName, type LiveFacts } from "./request";

const card = (messages: StoredCard["messages"] = []): StoredCard => ({
  id: "c1",
  title: "",
  createdAt: 1,
  updatedAt: 2,
  messages,
});
const meta = (name: string) => ({
  id: "m",
  role: "system",
  content: `[Meeting Meta] Verified speaker name: ${name}`,
  timestamp: 1,
});

function invokeWith(stored: Record<string, string>, attendees: unknown[] = []) {
  return (cmd: string) =>
    Promise.resolve(
      cmd === "db_get_meeting_cluster_names" ? stored : cmd === "db_get_meeting_calendar_attendees" ? attendees : null,
    );
}

describe("what the summary request says about the meeting", () => {
  afterEach(() => localStorage.clear());

  it.each<[string, LiveFacts, StoredCard, Record<string, string>, string | undefined]>([
    [
      "the live verified speaker first",
      { verifiedSpeakerName: "Dana", attendeeIdentity: "ana@x" },
      card([meta("Old")]),
      {},
      "Dana",
    ],
    ["else the card's verified speaker", { attendeeIdentity: "ana@x" }, card([meta("Old")]), {}, "Old"],
    ["else the calendar attendee", { attendeeIdentity: "ana@x" }, card(), { R1: "Bo" }, "ana@x"],
    ["else the one name all voices share", {}, card(), { R1: "Bo", R2: " Bo " }, "Bo"],
    ["and no one when voices differ", {}, card(), { R1: "Bo", R2: "Cy" }, undefined],
  ])("takes %s as the speaker", async (_, live, stored, names, expected) => {
    const input = await buildSummaryInput(invokeWith(names), stored, "t", live);
    expect(input.speakerName).toBe(expected);
  });

  it("merges the stored voice names over the live ones and lists the invitees", async () => {
    const input = await buildSummaryInput(invokeWith({ R1: "Stored" }), card(), "t", {
      clusterNames: { R1: "Live", R2: "Other" },
      invitees: [{ email: "a@x", name: "Ana" }, { email: "b@x", displayName: "Bo" }, { email: "c@x" }],
    });
    expect(input.clusterNames).toEqual({ R1: "Stored", R2: "Other" });
    expect(input.expectedParticipants).toEqual(["Ana", "Bo", "c@x"]);
  });

  it("reads the stored invitees when the meeting gives none, and tells the output language unless English", async () => {
    localStorage.setItem("output_language", "de");
    const input = await buildSummaryInput(invokeWith({}, [{ email: "a@x", name: "Ana" }]), card(), "t");
    expect(input).toEqual({ transcriptions: "t", outputLanguage: "de", expectedParticipants: ["Ana"] });
    localStorage.setItem("output_language", "en");
    expect((await buildSummaryInput(invokeWith({}), card(), "t")).outputLanguage).toBeUndefined();
  });

  it("keeps a request going when the names cannot be read", async () => {
    const failing = () => Promise.reject(new Error("locked"));
    expect(await buildSummaryInput(failing, card(), "t", {}, () => {})).toEqual({ transcriptions: "t" });
  });

  it.each([
    [[{ email: "a@x" }, { name: "no mail" }, null, "x"], [{ email: "a@x" }]],
    ["not a list", []],
  ])("keeps only invitees with an address: %j", (list, expected) => {
    expect(readInvitees(list)).toEqual(expected);
  });

  it("finds a shared name only when there is exactly one", () => {
    expect(sharedClusterName({})).toBeUndefined();
    expect(sharedClusterName({ R1: "A", R2: "A" })).toBe("A");
  });
});

describe("asking the back end for the summary", () => {
  it.each<[string, unknown[], string | undefined, number]>([
    ["answers at once", ['{"title":"t","content":"c"}'], '{"title":"t","content":"c"}', 1],
    ["tries again after a failure", [new Error("502"), '{"a":1}'], '{"a":1}', 2],
    ["counts an empty answer as a failure", ["  ", "ok"], "ok", 2],
    ["gives up after two failures", [new Error("x"), new Error("y"), "late"], undefined, 2],
  ])("%s", async (_, answers, expected, calls) => {
    let made = 0;
    const waits: number[] = [];
    const invoke = () => {
      const answer = answers[made++];
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    };
    const reply = await fetchSummaryReply(
      invoke,
      { transcriptions: "t" },
      () => {},
      (ms) => {
        waits.push(ms);
        return Promise.resolve();
      },
    );
    expect(reply).toBe(expected);
    expect(made).toBe(calls);
    expect(waits).toEqual(calls > 1 ? [500] : []);
  });
});

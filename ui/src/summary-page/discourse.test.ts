import { describe, expect, it } from "vitest";
import type { StoredEntry } from "../summary/card";
import { discourseRequest, hasVoiceLines, maxTurns, proposedNames } from "./discourse";

const entry = (id: string, text: string, speakerTag?: string): StoredEntry => ({
  id,
  text,
  timestamp: 0,
  ...(speakerTag === undefined ? {} : { speakerTag }),
});

describe("discourseRequest", () => {
  it("sends each spoken line with its voice and the invitees and other participants", () => {
    const request = discourseRequest(
      "c1",
      [
        entry("a", "[Mic] Hello"),
        entry("b", "[R1] Hi, I'm Dana"),
        entry("c", "[Speaker] Someone"),
        entry("d", "[--- Resumed at 10:42 ---]"),
        entry("e", "untagged mic line", "mic"),
        entry("f", "[R2]   "),
      ],
      [{ email: "dana@x.io", name: "Dana Ray" }, { email: "lee@x.io" }],
      ["Kim"],
    );
    expect(request).toEqual({
      meeting_id: "c1",
      turns: [
        { turn_id: "a", speaker_cluster_id: "MIC", text: "Hello" },
        { turn_id: "b", speaker_cluster_id: "R1", text: "Hi, I'm Dana" },
        { turn_id: "c", speaker_cluster_id: "SPEAKER", text: "Someone" },
        { turn_id: "e", speaker_cluster_id: "MIC", text: "untagged mic line" },
      ],
      candidates: [
        { candidate_id: "cal0", name: "Dana Ray", email: "dana@x.io", source: "calendar" },
        { candidate_id: "cal1", name: "lee@x.io", email: "lee@x.io", source: "calendar" },
        { candidate_id: "p0", name: "Kim", source: "participant" },
      ],
    });
  });

  it("sends at most the first 1,500 turns", () => {
    const entries = Array.from({ length: maxTurns + 3 }, (_, i) => entry(`t${i}`, `[R1] line ${i}`));
    const turns = discourseRequest("c1", entries, [], []).turns;
    expect(turns).toHaveLength(maxTurns);
    expect(turns[maxTurns - 1]?.turn_id).toBe(`t${maxTurns - 1}`);
  });

  it.each([
    [[entry("a", "[Mic] hi"), entry("b", "[Speaker] yo")], false],
    [[entry("a", "[Mic] hi"), entry("b", "[R3] yo")], true],
    [[entry("a", "yo", "R2")], true],
    [[], false],
  ])("knows whether %j has voice lines", (entries, has) => {
    expect(hasVoiceLines(entries)).toBe(has);
  });
});

describe("proposedNames", () => {
  const assign = (cluster: string, name: string, status = "ASSIGNED", evidence?: unknown) => ({
    speaker_cluster_id: cluster,
    name,
    status,
    ...(evidence === undefined ? {} : { evidence }),
  });

  it("proposes resolved names for staged voices", () => {
    const names = proposedNames(
      {
        assignments: [
          assign("R1", "Dana", "ASSIGNED", "Introduced herself at 00:12."),
          assign("R2", "Lee", "LIKELY", ["Was greeted by name.", "Answered."]),
          assign("R3", "Kim", "UNRESOLVED"),
          assign("R4", "Sam"),
        ],
      },
      ["r1", "R2", "R3"],
    );
    expect(Object.fromEntries(names)).toEqual({
      r1: { name: "Dana", certainty: "Identified", evidence: "Introduced herself at 00:12." },
      R2: { name: "Lee", certainty: "Likely", evidence: "Was greeted by name. Answered." },
    });
  });

  it("drops a name given to two voices and a voice that a duplicate check questions", () => {
    const names = proposedNames(
      {
        assignments: [assign("R1", "Dana"), assign("R2", "dana"), assign("R3", "Lee"), assign("R4", "Kim")],
        duplicate_checks: [{ speaker_cluster_ids: ["R3"] }, "R9"],
      },
      ["R1", "R2", "R3", "R4"],
    );
    expect([...names.keys()]).toEqual(["R4"]);
  });

  it.each([[null], ["text"], [{}], [{ assignments: "no" }], [{ assignments: [null, { name: "X" }, 3] }]])(
    "proposes nothing for %j",
    (reply) => {
      expect(proposedNames(reply, ["R1"]).size).toBe(0);
    },
  );
});

import { describe, expect, it } from "vitest";
import { readStoredCard, rememberedSpeakerName, restoredEntries } from "./resume";

const card = (over: Record<string, unknown>) =>
  readStoredCard({ id: "c9", title: "Review", createdAt: 1, updatedAt: 2, ...over });

describe("restoring a stored card", () => {
  it("restores the stored transcript with restored ids and keeps dividers", () => {
    const c = card({
      transcript: [
        { id: "x", text: "[Mic] hi", timestamp: 10, speakerTag: "R1" },
        { id: "y", text: "[--- Resumed ---]", timestamp: 20, isResumeDivider: true },
        { text: 5 },
      ],
    });
    expect(restoredEntries(c!)).toEqual([
      { id: "restored-c9-0-10", text: "[Mic] hi", timestamp: 10, speakerTag: "R1" },
      { id: "restored-c9-1-20", text: "[--- Resumed ---]", timestamp: 20, isResumeDivider: true },
    ]);
  });

  it("without a transcript takes the card's own meeting lines in time order", () => {
    const c = card({
      transcript: [],
      messages: [
        { role: "user", content: "[R1] later", timestamp: 30 },
        { role: "user", content: "[Mic] earlier", timestamp: 10 },
        { role: "user", content: "summary question", timestamp: 15, source: "summary_chat" },
        { role: "user", content: "assist question", timestamp: 16, source: "meeting_assist" },
        { role: "user", content: "[Meeting Meta] Verified speaker name: Ana", timestamp: 17 },
        { role: "assistant", content: "an answer", timestamp: 18 },
      ],
    });
    expect(restoredEntries(c!).map((e) => [e.id, e.text])).toEqual([
      ["restored-c9-0-10", "[Mic] earlier"],
      ["restored-c9-1-30", "[R1] later"],
    ]);
  });

  it("a card with nothing to restore gives no lines; a missing card reads as none", () => {
    expect(restoredEntries(card({ messages: [{ role: "assistant", content: "x", timestamp: 1 }] })!)).toEqual([]);
    expect(readStoredCard(null)).toBeUndefined();
    expect(readStoredCard({ title: "no id" })).toBeUndefined();
  });

  it.each([
    ["a remembered name and no voices", [{ text: "[Mic] hi" }], "Ana"],
    ["a line with a voice", [{ text: "[R2] hi" }], undefined],
    ["a line with a speaker tag", [{ text: "hi", speakerTag: "R1" }], undefined],
  ])("the verified speaker with %s", (_name, lines, name) => {
    const c = card({
      messages: [{ role: "system", content: "[Meeting Meta] Verified speaker name:  Ana ", timestamp: 1 }],
    })!;
    const entries = lines.map((l, i) => ({ id: `e${i}`, timestamp: i, ...l }));
    expect(rememberedSpeakerName(c, entries)).toBe(name);
  });
});

import { describe, expect, it } from "vitest";
import { recentWords } from "./recent-words";

const line = (timestamp: number, text: string) => ({ id: `l${timestamp}`, text, timestamp });
const trigger = 100_000;

describe("the user's recent words", () => {
  it("joins the microphone lines of the last 20 seconds in time order, without their prefix", () => {
    const lines = [
      line(95_000, "[Mic] and the second"),
      line(79_000, "[Mic] too early"),
      line(90_000, "[Mic] first part"),
      line(92_000, "[R1] not mine"),
      line(100_001, "[Mic] after the click"),
    ];
    expect(recentWords(lines, trigger, undefined)).toBe("first part and the second");
  });

  it("starts after the previous answer when that was later than 20 seconds ago", () => {
    const lines = [line(85_000, "[Mic] already answered"), line(91_000, "[Mic] new words")];
    expect(recentWords(lines, trigger, 90_000)).toBe("new words");
  });

  it("keeps the last 2,000 characters", () => {
    const words = recentWords(
      [line(90_000, `[Mic] ${"a".repeat(1500)}`), line(95_000, `[Mic] ${"b".repeat(1000)}`)],
      trigger,
      undefined,
    );
    expect(words).toHaveLength(2000);
    expect(words?.endsWith("b".repeat(1000))).toBe(true);
  });

  it.each([
    ["no lines", []],
    ["only the other side", [line(95_000, "[Speaker] hello")]],
    ["an untagged line", [line(95_000, "hello")]],
    ["a resume divider", [{ ...line(95_000, "[Mic] x"), isResumeDivider: true }]],
  ])("is none with %s", (_name, lines) => {
    expect(recentWords(lines, trigger, undefined)).toBeNull();
  });
});

import { describe, expect, it } from "vitest";
import { destinations, matchingDestinations } from "./destinations";

const labels = (query: string) => matchingDestinations(query).map((d) => d.label);

describe("the Go to destinations", () => {
  it.each([
    ["", destinations.map((d) => d.label)],
    ["   ", destinations.map((d) => d.label)],
    ["settings", ["Settings"]],
    ["SETTINGS", ["Settings"]],
    ["  audio ", ["Audio"]],
    // A keyword, not the label.
    ["microphone", ["Audio"]],
    ["hotkey", ["Shortcuts"]],
    // In a label and in another destination's keywords.
    ["language", ["Language"]],
    ["output", ["Audio", "Language"]],
    ["&", ["Help & Support"]],
    ["nothing like this", []],
  ])("for %j lists %j", (query, expected) => {
    expect(labels(query)).toEqual(expected);
  });
});

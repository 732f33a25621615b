import { describe, expect, it } from "vitest";
import { contextFingerprint } from "./fingerprint";

// Expected values were computed once, independently, with a small Python script hashing the
// UTF-16LE code units (FNV-1a, 32 bit) of each text.
describe("contextFingerprint", () => {
  it.each([
    ["", "v1:0:811c9dc5"],
    ["a", "v1:1:e40c292c"],
    ["hello world", "v1:11:d58b3fa7"],
    ["Speaker 1: Hi\nSpeaker 2: Hello", "v1:30:e62feea9"],
    // A character outside the basic plane counts as two code units.
    ["naïve 🎉", "v1:8:e0721773"],
  ])("%j", (text, fingerprint) => {
    expect(contextFingerprint(text)).toBe(fingerprint);
  });
});

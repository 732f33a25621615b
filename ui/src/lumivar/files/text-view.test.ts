import { describe, expect, it } from "vitest";
import { decodeTextView, textViewBytes } from "./text-view";

describe("decodeTextView", () => {
  it("decodes a short file whole", () => {
    expect(decodeTextView(new TextEncoder().encode("héllo").buffer)).toEqual({ text: "héllo", cut: false });
  });

  it("shows exactly 5 MB when the read brought one byte more", () => {
    const bytes = new Uint8Array(textViewBytes + 1).fill(0x61);
    const view = decodeTextView(bytes.buffer);
    expect(view.cut).toBe(true);
    expect(view.text.length).toBe(textViewBytes);
  });

  it("does not split a character at the cut", () => {
    const bytes = new Uint8Array(textViewBytes + 1).fill(0x61);
    bytes.set([0xe2, 0x82, 0xac], textViewBytes - 2);
    const view = decodeTextView(bytes.buffer);
    expect(view.text.endsWith("a")).toBe(true);
    expect(view.text).not.toContain("\uFFFD");
  });

  it("keeps a file of exactly 5 MB whole", () => {
    expect(decodeTextView(new Uint8Array(textViewBytes).buffer).cut).toBe(false);
  });
});

import { describe, expect, it } from "vitest";
import { cardWidth, highlightBox, placeCard, type Box } from "./placement";

const win = { width: 1000, height: 800 };
const card = { width: 360, height: 200 };
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });

describe("the card's width", () => {
  it.each([
    [1200, 360],
    [384, 360],
    [383, 359],
    [300, 276],
  ])("in a window %i px wide is %i px", (width, expected) => {
    expect(cardWidth(width)).toBe(expected);
  });
});

describe("card placement", () => {
  it("centres a card with no anchor or a centre side", () => {
    expect(placeCard({ window: win, card, side: "bottom", pinned: false })).toEqual({ left: 320, top: 300 });
    expect(placeCard({ window: win, card, side: "center", anchor: box(10, 10, 50, 20), pinned: false })).toEqual({
      left: 320,
      top: 300,
    });
  });

  it("puts the card on the step's side when it fits", () => {
    const anchor = box(400, 100, 200, 40);
    expect(placeCard({ window: win, card, anchor, side: "bottom", pinned: false })).toEqual({ left: 320, top: 154 });
  });

  it("falls back to left, then top, when the step's side does not fit", () => {
    // Bottom of the window: below does not fit; left of it does.
    const low = box(600, 700, 200, 60);
    expect(placeCard({ window: win, card, anchor: low, side: "bottom", pinned: false })).toEqual({
      left: 226,
      top: 588,
    });
    // Full width at the bottom: neither left nor right fits; above does.
    const wide = box(0, 700, 1000, 60);
    expect(placeCard({ window: win, card, anchor: wide, side: "bottom", pinned: false })).toEqual({
      left: 320,
      top: 486,
    });
  });

  it("keeps a card 12 px inside the window", () => {
    const corner = box(0, 0, 40, 40);
    const at = placeCard({ window: win, card, anchor: corner, side: "bottom", pinned: false });
    expect(at).toEqual({ left: 12, top: 54 });
  });

  it("takes the place farthest from the anchor when every place overlaps", () => {
    const huge = box(20, 20, 960, 760);
    const at = placeCard({ window: win, card, anchor: huge, side: "right", pinned: false });
    expect(at.left).toBeGreaterThanOrEqual(12);
    expect(at.top).toBeGreaterThanOrEqual(12);
  });

  it("pins the card below the anchor and card anchor when there is more room below", () => {
    const anchor = box(100, 50, 300, 40);
    const cardAnchor = box(120, 100, 100, 30);
    expect(placeCard({ window: win, card, anchor, cardAnchor, side: "center", pinned: true })).toEqual({
      left: 320,
      top: 144,
    });
  });

  it("pins the card above the anchor when there is more room above, centred without one", () => {
    const anchor = box(100, 600, 300, 100);
    expect(placeCard({ window: win, card, anchor, side: "center", pinned: true })).toEqual({ left: 320, top: 386 });
    expect(placeCard({ window: win, card, side: "center", pinned: true })).toEqual({ left: 320, top: 300 });
  });
});

describe("the highlight", () => {
  it("leaves 8 px around the anchor and closes to the centre without one", () => {
    expect(highlightBox(box(100, 100, 50, 20), win)).toEqual(box(92, 92, 66, 36));
    expect(highlightBox(undefined, win)).toEqual(box(500, 400, 0, 0));
  });
});

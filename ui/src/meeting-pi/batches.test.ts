import { describe, expect, it } from "vitest";
import { eventCost, takeBatch } from "./batches";
import type { JournalEvent } from "./types";

const event = (contentLength: number, idLength = 36): JournalEvent => ({
  source: "transcript_final",
  eventId: "e".repeat(idLength),
  timestamp: 1,
  content: "x".repeat(contentLength),
});

describe("takeBatch", () => {
  it("costs an event its content and id lengths plus 256", () => {
    expect(eventCost(event(1000))).toBe(1292);
  });

  it.each([
    ["46 of 1,292 units fit under 60,000, a 47th would not", 300, 1000, 36, 46],
    ["no more than 128 events however small", 500, 0, 1, 128],
    ["events summing to exactly 60,000 units all fit", 3, 19_744, 0, 3],
    ["a first event over the limit still goes, alone", 5, 70_000, 4, 1],
    ["an empty queue gives an empty batch", 0, 10, 4, 0],
  ])("%s", (_name, count, contentLength, idLength, expected) => {
    const queue = Array.from({ length: count }, () => event(contentLength, idLength));
    expect(takeBatch(queue)).toHaveLength(expected);
  });

  it("takes the events from the front in order", () => {
    const queue = [event(59_000, 1), event(1_000, 1), event(1, 1)];
    expect(takeBatch(queue)).toEqual([queue[0]]);
    expect(takeBatch(queue.slice(1))).toEqual(queue.slice(1));
  });
});

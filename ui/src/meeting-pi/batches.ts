// Cutting the queue of journal events into appends the back end accepts: at most 128
// events and 60,000 cost units per append, where an event costs its content and id
// lengths plus 256. The first event always goes, however large, so the queue drains.
import type { JournalEvent } from "./types";

export const maxBatchEvents = 128;
export const maxBatchCost = 60_000;
const eventOverhead = 256;

export const eventCost = (event: JournalEvent): number => event.content.length + event.eventId.length + eventOverhead;

// The events from the front of `queue` that form the next append.
export function takeBatch(queue: readonly JournalEvent[]): JournalEvent[] {
  const batch: JournalEvent[] = [];
  let cost = 0;
  for (const event of queue) {
    if (batch.length === maxBatchEvents) break;
    const next = cost + eventCost(event);
    if (batch.length > 0 && next > maxBatchCost) break;
    batch.push(event);
    cost = next;
  }
  return batch;
}

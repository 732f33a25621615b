import { describe, expect, it } from "vitest";
import { RequestQueue } from "./request-queue";
import type { QueuedRequest } from "./types";

const request = (requestId: number): QueuedRequest => ({
  requestId,
  kind: "typed",
  prompt: `q${requestId}`,
  displayText: `q${requestId}`,
  useScreen: false,
  clickTime: 0,
});

describe("the request queue", () => {
  it("starts the first request at once and queues the next two", () => {
    const queue = new RequestQueue();
    expect(queue.enqueue(request(1), true)).toEqual({ kind: "started", request: request(1) });
    expect(queue.enqueue(request(2), true)).toEqual({ kind: "queued", requestId: 2 });
    expect(queue.enqueue(request(3), true)).toEqual({ kind: "queued", requestId: 3 });
    expect(queue.full).toBe(true);
  });

  it("refuses a fourth request while three are held", () => {
    const queue = new RequestQueue();
    for (const id of [1, 2, 3]) queue.enqueue(request(id), true);
    expect(queue.enqueue(request(4), true)).toEqual({ kind: "full" });
    expect(queue.entries().map((r) => r.requestId)).toEqual([1, 2, 3]);
  });

  it("queues a request the caller may not start yet, and starts it on demand", () => {
    const queue = new RequestQueue();
    expect(queue.enqueue(request(1), false)).toEqual({ kind: "queued", requestId: 1 });
    expect(queue.active).toBeUndefined();
    expect(queue.startNext()?.requestId).toBe(1);
    expect(queue.startNext()).toBeUndefined();
  });

  it("starts the next waiting request when the active one completes, in order", () => {
    const queue = new RequestQueue();
    for (const id of [1, 2, 3]) queue.enqueue(request(id), true);
    expect(queue.complete(1)?.requestId).toBe(2);
    expect(queue.complete(2)?.requestId).toBe(3);
    expect(queue.complete(3)).toBeUndefined();
    expect(queue.size).toBe(0);
  });

  it("ignores the end of a request that is not the active one", () => {
    const queue = new RequestQueue();
    queue.enqueue(request(1), true);
    queue.enqueue(request(2), true);
    expect(queue.complete(2)).toBeUndefined();
    expect(queue.active?.requestId).toBe(1);
  });

  it("keeps a request started after a clear when the cleared one ends late", () => {
    const queue = new RequestQueue();
    queue.enqueue(request(1), true);
    queue.clear();
    queue.enqueue(request(2), true);
    expect(queue.complete(1)).toBeUndefined();
    expect(queue.active?.requestId).toBe(2);
  });
});

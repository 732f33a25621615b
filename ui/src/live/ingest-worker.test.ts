import { describe, expect, it, vi } from "vitest";
import { buildBatch } from "../../tests/pcm-fixtures";
import { AudioIngestWorkerClient, type ProcessedReply, type WorkerLike } from "./ingest-worker-client";
import { handleProcessRequest, type ProcessRequest, type WorkerReply } from "./ingest-worker-protocol";
import { PcmBatchProcessor } from "./pcm-batch";

// A worker that keeps what it was posted and answers when the test says so.
class ScriptedWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: { message: ProcessRequest; transfer: Transferable[] }[] = [];
  terminated = false;
  readonly processor = new PcmBatchProcessor();
  postMessage(message: unknown, transfer: Transferable[]): void {
    this.posted.push({ message: message as ProcessRequest, transfer });
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }
  process(index: number): WorkerReply {
    const request = this.posted[index]?.message as ProcessRequest;
    return handleProcessRequest(this.processor, request, () => 5).reply;
  }
}

function setUp() {
  const worker = new ScriptedWorker();
  const processed: ProcessedReply[] = [];
  const failures: string[] = [];
  const client = new AudioIngestWorkerClient(
    worker,
    { onProcessed: (r) => processed.push(r), onFailure: (m) => failures.push(m) },
    () => 3,
  );
  return { worker, client, processed, failures };
}

describe("handleProcessRequest", () => {
  it("answers a batch with its frames, telemetry and the STT buffers to transfer", () => {
    const payload = buildBatch({ frames: [{ sequence: 1, samples: new Array<number>(600).fill(9) }] })
      .buffer as ArrayBuffer;
    let t = 10;
    const { reply, transfer } = handleProcessRequest(
      new PcmBatchProcessor(),
      { type: "process", batchId: 1, postedAt: 4, payload },
      () => t++,
    );
    expect(reply).toMatchObject({ type: "processed", batchId: 1, batch: { lastSequence: 1 } });
    if (reply.type !== "processed") return;
    expect(reply.telemetry).toEqual({
      batchId: 1,
      postedAt: 4,
      startedAt: 10,
      completedAt: 11,
      frameCount: 1,
      sampleCount: 600,
    });
    expect(transfer).toHaveLength(2);
    expect(transfer[0]).toBe(reply.batch.frames[0]?.sttFrames[0]?.pcm);
  });

  it("answers a fault as an error reply with its text", () => {
    const payload = buildBatch({ version: 3, frames: [{ sequence: 1 }] }).buffer as ArrayBuffer;
    const { reply } = handleProcessRequest(
      new PcmBatchProcessor(),
      { type: "process", batchId: 7, postedAt: 0, payload },
      () => 0,
    );
    expect(reply).toEqual({ type: "error", batchId: 7, message: "Unsupported binary audio packet version 3" });
  });
});

describe("AudioIngestWorkerClient", () => {
  it("posts batches with ids from 1, moving their bytes, and hands replies on in order", () => {
    const { worker, client, processed, failures } = setUp();
    const first = buildBatch({ frames: [{ sequence: 1 }] });
    client.post(first);
    client.post(buildBatch({ frames: [{ sequence: 2 }] }));
    expect(worker.posted.map((p) => [p.message.batchId, p.message.postedAt])).toEqual([
      [1, 3],
      [2, 3],
    ]);
    expect(worker.posted[0]?.transfer).toEqual([first.buffer]);
    worker.answer(worker.process(0));
    worker.answer(worker.process(1));
    expect(processed.map((r) => r.batch.lastSequence)).toEqual([1, 2]);
    expect(failures).toEqual([]);
  });

  it.each([
    {
      name: "a reply out of order",
      reply: (w: ScriptedWorker) => ({ ...w.process(1), batchId: 2 }),
      failure: "Audio worker response order mismatch: expected 1, received 2",
    },
    {
      name: "an unreadable reply",
      reply: () => ({ type: "processed", batchId: 1 }),
      failure: "Audio ingestion worker returned an unreadable message",
    },
    { name: "a string reply", reply: () => "hello", failure: "Audio ingestion worker returned an unreadable message" },
    {
      name: "an error reply",
      reply: () => ({ type: "error", batchId: 1, message: "Invalid binary audio PCM length" }),
      failure: "Invalid binary audio PCM length",
    },
    {
      name: "an error reply without text",
      reply: () => ({ type: "error", batchId: 1 }),
      failure: "Audio ingestion worker failed",
    },
  ])("fails on $name, closes the worker and hands nothing more on", ({ reply, failure }) => {
    const { worker, client, processed, failures } = setUp();
    client.post(buildBatch({ frames: [{ sequence: 1 }] }));
    client.post(buildBatch({ frames: [{ sequence: 2 }] }));
    worker.answer(reply(worker));
    worker.answer(worker.process(0));
    expect(failures).toEqual([failure]);
    expect(processed).toEqual([]);
    expect(worker.terminated).toBe(true);
    expect(() => client.post(buildBatch({ frames: [{ sequence: 3 }] }))).toThrow("Audio ingestion worker is closed");
  });

  it("reports a worker runtime error once", () => {
    const { worker, failures } = setUp();
    const preventDefault = vi.fn();
    worker.onerror?.({ message: "", preventDefault } as unknown as ErrorEvent);
    expect(failures).toEqual(["Audio ingestion worker failed"]);
    expect(preventDefault).toHaveBeenCalled();
    expect(worker.onerror).toBeNull();
  });
});

// The page's end of the audio-ingest worker: posts each batch with the next batch id
// (moving its bytes, not copying them) and hands replies on strictly in batch order. Any
// reply out of order, unreadable, or an error of the worker is a failure; after the first
// failure or close nothing more is handed on.
import type { ProcessRequest, WorkerReply, WorkerTelemetry } from "./ingest-worker-protocol";
import type { ProcessedBatch } from "./pcm-batch";

export const audioIngestWorkerName = "brisvale-audio-ingest";

// The part of a Worker this client uses, so tests can hand in a fake.
export interface WorkerLike {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface ProcessedReply {
  batchId: number;
  batch: ProcessedBatch;
  telemetry: WorkerTelemetry;
}

export interface IngestWorkerHandlers {
  onProcessed(reply: ProcessedReply): void;
  onFailure(message: string): void;
}

// Makes the module worker from the bundle's assets (file "audio-ingest.worker-<hash>.js").
export function createAudioIngestWorker(): WorkerLike {
  return new Worker(new URL("./audio-ingest.worker.ts", import.meta.url), {
    type: "module",
    name: audioIngestWorkerName,
  });
}

function readReply(value: unknown): WorkerReply | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.batchId !== "number") return undefined;
  if (v.type === "error")
    return { type: "error", batchId: v.batchId, message: typeof v.message === "string" ? v.message : "" };
  if (v.type !== "processed" || typeof v.batch !== "object" || v.batch === null) return undefined;
  const batch = v.batch as Record<string, unknown>;
  if (!Array.isArray(batch.frames) || typeof batch.lastSequence !== "number") return undefined;
  if (typeof v.telemetry !== "object" || v.telemetry === null) return undefined;
  return value as WorkerReply;
}

export class AudioIngestWorkerClient {
  readonly #worker: WorkerLike;
  readonly #handlers: IngestWorkerHandlers;
  readonly #now: () => number;
  #lastPosted = 0;
  #lastReplied = 0;
  #closed = false;

  constructor(worker: WorkerLike, handlers: IngestWorkerHandlers, now: () => number = Date.now) {
    this.#worker = worker;
    this.#handlers = handlers;
    this.#now = now;
    worker.onmessage = (event) => this.#receive(event.data);
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.#fail(event.message || "Audio ingestion worker failed");
    };
  }

  get closed(): boolean {
    return this.#closed;
  }

  // Posts a batch; its bytes move to the worker. Throws once the client is closed.
  post(bytes: Uint8Array): void {
    if (this.#closed) throw new Error("Audio ingestion worker is closed");
    const payload =
      bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer
        ? bytes.buffer
        : bytes.slice().buffer;
    const request: ProcessRequest = { type: "process", batchId: ++this.#lastPosted, postedAt: this.#now(), payload };
    this.#worker.postMessage(request, [payload]);
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#worker.onmessage = null;
    this.#worker.onerror = null;
    this.#worker.terminate();
  }

  #receive(data: unknown): void {
    if (this.#closed) return;
    const reply = readReply(data);
    if (reply === undefined) return this.#fail("Audio ingestion worker returned an unreadable message");
    const expected = this.#lastReplied + 1;
    if (reply.batchId !== expected) {
      return this.#fail(`Audio worker response order mismatch: expected ${expected}, received ${reply.batchId}`);
    }
    this.#lastReplied = expected;
    if (reply.type === "error") return this.#fail(reply.message || "Audio ingestion worker failed");
    this.#handlers.onProcessed({ batchId: reply.batchId, batch: reply.batch, telemetry: reply.telemetry });
  }

  #fail(message: string): void {
    if (this.#closed) return;
    this.close();
    this.#handlers.onFailure(message);
  }
}

// The messages between the page and the audio-ingest worker, and the worker's handling of
// one message (kept apart from the worker's entry so it runs in tests as plain code).
import type { PcmBatchProcessor, ProcessedBatch } from "./pcm-batch";

export interface ProcessRequest {
  type: "process";
  batchId: number;
  postedAt: number;
  payload: ArrayBuffer;
}

export interface WorkerTelemetry {
  batchId: number;
  postedAt: number;
  startedAt: number;
  completedAt: number;
  frameCount: number;
  sampleCount: number;
}

export type WorkerReply =
  | { type: "processed"; batchId: number; batch: ProcessedBatch; telemetry: WorkerTelemetry }
  | { type: "error"; batchId: number; message: string };

export interface ReplyWithTransfer {
  reply: WorkerReply;
  transfer: ArrayBuffer[];
}

// Decodes one posted batch with the worker's processor. A fault answers an error reply; the
// processor's previous sequence only moves on a batch that decoded whole.
export function handleProcessRequest(
  processor: PcmBatchProcessor,
  request: ProcessRequest,
  now: () => number,
): ReplyWithTransfer {
  const startedAt = now();
  try {
    const batch = processor.process(new Uint8Array(request.payload));
    const transfer = batch.frames.flatMap((f) => f.sttFrames.map((s) => s.pcm));
    return {
      transfer,
      reply: {
        type: "processed",
        batchId: request.batchId,
        batch,
        telemetry: {
          batchId: request.batchId,
          postedAt: request.postedAt,
          startedAt,
          completedAt: now(),
          frameCount: batch.frames.length,
          sampleCount: batch.frames.reduce((n, f) => n + f.sampleCount, 0),
        },
      },
    };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { transfer: [], reply: { type: "error", batchId: request.batchId, message } };
  }
}

export function isProcessRequest(value: unknown): value is ProcessRequest {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return v.type === "process" && typeof v.batchId === "number" && v.payload instanceof ArrayBuffer;
}

// The audio-ingest worker: decodes, checks and frames PCM batches off the page thread and
// answers each in the order posted. One processor for the worker's life keeps the
// sequence check running across batches; a new registration makes a new worker.
import { handleProcessRequest, isProcessRequest } from "./ingest-worker-protocol";
import { PcmBatchProcessor } from "./pcm-batch";

const processor = new PcmBatchProcessor();
const scope = self as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (event: MessageEvent) => {
  const data: unknown = event.data;
  if (!isProcessRequest(data)) return;
  const { reply, transfer } = handleProcessRequest(processor, data, () => Date.now());
  scope.postMessage(reply, transfer);
};

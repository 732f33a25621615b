// Acknowledgements of delivered PCM batches. One pending ack per registration, raised to the
// highest sequence handed over; one `ack_audio_pcm_batch` in flight at a time, so acks
// never overlap and always carry the newest sequence. Round trips are sampled for 30 s,
// then one "[Latency] " line goes to the application log. A failed ack is a transport
// failure for the caller.

export interface AckSenderDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  now: () => number;
  isCurrent: (registrationId: number) => boolean;
  devLog: (line: string) => void;
  logError: (line: string, error: unknown) => void;
  onFailure: (message: string) => void;
}

const latencyWindowMs = 30_000;

function percentile(sorted: number[], p: number): number {
  const rank = Math.max(1, Math.ceil((p / 100) * sorted.length));
  return sorted[Math.min(sorted.length, rank) - 1] ?? 0;
}

export function latencyLine(name: string, samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const f = (x: number) => x.toFixed(1);
  return (
    `[Latency] ${name} n=${sorted.length} p50=${f(percentile(sorted, 50))} p95=${f(percentile(sorted, 95))}` +
    ` p99=${f(percentile(sorted, 99))} max=${f(sorted[sorted.length - 1] ?? 0)}`
  );
}

export class AckSender {
  readonly #deps: AckSenderDeps;
  #pending: { registrationId: number; lastSequence: number } | undefined;
  #inFlight = false;
  #samples: number[] = [];
  #windowStart: number | undefined;

  constructor(deps: AckSenderDeps) {
    this.#deps = deps;
  }

  queue(registrationId: number, lastSequence: number): void {
    const p = this.#pending;
    if (p !== undefined && p.registrationId === registrationId) p.lastSequence = Math.max(p.lastSequence, lastSequence);
    else this.#pending = { registrationId, lastSequence };
    if (this.#inFlight) return;
    this.#inFlight = true;
    queueMicrotask(() => void this.#loop());
  }

  // Forgets the pending ack (a new registration or a failure).
  clear(): void {
    this.#pending = undefined;
  }

  async #loop(): Promise<void> {
    try {
      while (this.#pending !== undefined) {
        const ack = this.#pending;
        this.#pending = undefined;
        if (!this.#deps.isCurrent(ack.registrationId)) continue;
        const start = this.#deps.now();
        try {
          await this.#deps.invoke("ack_audio_pcm_batch", { ...ack });
        } catch (error) {
          this.#deps.logError("[Audio IPC] Failed to acknowledge PCM batch:", error);
          this.#pending = undefined;
          this.#deps.onFailure(error instanceof Error ? error.message : String(error));
          return;
        }
        this.#sample(this.#deps.now() - start);
      }
    } finally {
      this.#inFlight = false;
    }
  }

  #sample(ms: number): void {
    const now = this.#deps.now();
    this.#windowStart ??= now;
    this.#samples.push(ms);
    if (now - this.#windowStart < latencyWindowMs) return;
    this.#deps.devLog(latencyLine("audio_batch_ack_ms", this.#samples));
    this.#samples = [];
    this.#windowStart = now;
  }
}

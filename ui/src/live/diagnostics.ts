// The live meeting's diagnostic lines, shaped exactly as the back end's log commands read
// them: every key present (null when absent), counters as non-negative whole numbers.
import type { HealthEvent } from "./send-queue";

const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.round(v)) : 0);
const optionalCount = (v: unknown): number | null =>
  typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.round(v)) : null;

export function pipelineHealthArgs(e: HealthEvent): Record<string, unknown> {
  const source = e.source ?? e.lane ?? "none";
  return {
    component: e.component,
    event: e.event,
    source: String(source),
    count: count(e.count),
    frames: count(e.frames),
    durationMs: count(e.durationMs),
    ageMs: count(e.ageMs),
    speechFrames: count(e.speechFrames),
    enqueuedJobs: count(e.enqueuedJobs),
    dispatchedJobs: count(e.dispatchedJobs),
    completedJobs: count(e.completedJobs),
    textJobs: count(e.textJobs),
    emptyJobs: count(e.emptyJobs),
  };
}

export const threadHealthKeys = [
  "batchId",
  "queueWaitMs",
  "workerProcessingMs",
  "workerCallbackDelayMs",
  "sttHandoffMs",
  "metadataMs",
  "totalPipelineMs",
  "frames",
  "samples",
] as const;

export function threadHealthArgs(
  event: string,
  failureCode: string,
  fields: Partial<Record<(typeof threadHealthKeys)[number], number>>,
): Record<string, unknown> {
  const args: Record<string, unknown> = { event, failureCode };
  for (const key of threadHealthKeys) args[key] = count(fields[key]);
  return args;
}

// A reason as it may be logged: lower-case letters, digits and underscores, at most 40.
export const cleanReason = (reason: string): string =>
  reason
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, "")
    .slice(0, 40);

export function frontendEventArgs(
  event: string,
  source: string,
  fields: Record<string, unknown>,
): Record<string, unknown> {
  const code = fields.code;
  return {
    event,
    source,
    reason: typeof fields.reason === "string" ? cleanReason(fields.reason) : null,
    code: typeof code === "number" && Number.isInteger(code) ? code : null,
    count: optionalCount(fields.count),
    elapsedMs: optionalCount(fields.elapsedMs),
    attempt: optionalCount(fields.attempt),
  };
}

// The same event and source within 1 s is sent once; device-change, diagnostics and source
// events always pass.
export class FrontendEventLimiter {
  readonly #last = new Map<string, number>();
  allow(event: string, source: string, now: number): boolean {
    if (/^(device_change_|diagnostics_|source_)/.test(event)) return true;
    const key = `${event}\u0000${source}`;
    const last = this.#last.get(key);
    if (last !== undefined && now - last < 1000) return false;
    this.#last.set(key, now);
    return true;
  }
}

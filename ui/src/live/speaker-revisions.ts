// Speaker labels revised after the fact: a line of the other side is remembered with its
// capture range; when the diarization timeline later settles over that range and names a
// different voice, the line's label is raised to a new revision and the record says why.
import { attribute, voiceOf, type Attribution } from "./attribution";
import type { DiarizationTimeline, TimelineInsertion } from "./diarization-timeline";
import type { Capture } from "./turn-capture";

export const maxTrackedLines = 400;

export interface TrackedLine {
  id: string;
  capture: Capture;
  label: string | undefined;
  outcome: Attribution;
  revision: number;
}

export interface SpeakerRevision {
  type: "speaker_revision";
  schema: 1;
  utterance_id: string;
  revision: number;
  previous: { label: string | null; outcome: string; inferred?: true };
  new: { label: string; outcome: string; coverage: number | null; margin?: number; inferred?: true };
  evidence: {
    inferred?: true;
    capture: { turn_id: number; capture_start: number; capture_end: number; voiced_ms: number; capture_epoch: number };
    shares: Record<string, number>;
    cause: string;
  };
  at: number;
}

export class RevisionTracker {
  #lines: TrackedLine[] = [];

  track(id: string, capture: Capture, outcome: Attribution): void {
    this.#lines.push({ id, capture, label: voiceOf(outcome), outcome, revision: 0 });
    if (this.#lines.length > maxTrackedLines) this.#lines.shift();
  }

  clear(): void {
    this.#lines = [];
  }

  get size(): number {
    return this.#lines.length;
  }

  // The revisions one timeline insertion causes.
  revise(timeline: DiarizationTimeline, insertion: TimelineInsertion, now: number): SpeakerRevision[] {
    const cause = insertion.rule.startsWith("alias_") ? insertion.rule : "timeline_update";
    const out: SpeakerRevision[] = [];
    for (const line of this.#lines) {
      const c = line.capture;
      if (c.captureEnd <= insertion.startMs || c.captureStart >= insertion.endMs) continue;
      const outcome = attribute(timeline, c);
      const previous = line.outcome;
      line.outcome = outcome;
      const voice = voiceOf(outcome);
      if (voice === undefined || voice === line.label) continue;
      const previousLabel = line.label;
      line.label = voice;
      line.revision++;
      const inferred = outcome.outcome === "attributed_inferred";
      out.push({
        type: "speaker_revision",
        schema: 1,
        utterance_id: line.id,
        revision: line.revision,
        previous: {
          label: previousLabel ?? null,
          outcome: previous.outcome,
          ...(previous.outcome === "attributed_inferred" ? { inferred: true as const } : {}),
        },
        new:
          outcome.outcome === "attributed"
            ? { label: voice, outcome: outcome.outcome, coverage: outcome.coverage, margin: outcome.margin }
            : { label: voice, outcome: outcome.outcome, coverage: null, inferred: true },
        evidence: {
          ...(inferred ? { inferred: true as const } : {}),
          capture: {
            turn_id: c.turnId,
            capture_start: c.captureStart,
            capture_end: c.captureEnd,
            voiced_ms: c.voicedMs,
            capture_epoch: c.captureEpoch,
          },
          shares: outcome.shares,
          cause,
        },
        at: now,
      });
    }
    return out;
  }
}

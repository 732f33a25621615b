// Keeps the journal in step with the live transcript. Each sync gets the whole current
// transcript and answers the events that describe what changed since the last one: new
// final lines, corrections of edited lines (a deleted line is corrected to a marker text),
// and speaker revisions where only a line's speaker label changed. Lines restored from a
// saved journal are not appended again.
import { parsePrefix } from "../live/transcript-prefix";
import { correctionId, speakerRevisionId } from "./event-ids";
import type { JournalEvent, PiTranscriptLine } from "./types";

export const deletedLineText = "[Transcript entry deleted]";

// A transcript line as the saved journal state keeps it: [timestamp, text].
export type TranscriptPair = [number, string];

const pairKey = (timestamp: number, text: string) => JSON.stringify([timestamp, text]);

// The revision number of a waiting speaker revision record, when it has one.
function revisionNumber(record: unknown): number | undefined {
  if (typeof record !== "object" || record === null) return undefined;
  const revision = (record as { revision?: unknown }).revision;
  return typeof revision === "number" && Number.isFinite(revision) ? revision : undefined;
}

export class TranscriptTracker {
  readonly #known = new Map<string, string>();
  // Kept after a line disappears, so a later correction of the same id never reuses a count.
  readonly #corrections = new Map<string, number>();
  readonly #restored = new Set<string>();
  #recent: TranscriptPair[] = [];

  // Lines a saved journal already holds. Until the next sync they are also the lines
  // saved again at the close.
  restore(pairs: readonly TranscriptPair[]): void {
    for (const [timestamp, text] of pairs) this.#restored.add(pairKey(timestamp, text));
    if (this.#recent.length === 0) this.#recent = pairs.map(([timestamp, text]) => [timestamp, text]);
  }

  isRestored(timestamp: number, text: string): boolean {
    return this.#restored.has(pairKey(timestamp, text));
  }

  // The lines of the latest sync, for the saved journal state.
  recentPairs(): TranscriptPair[] {
    return this.#recent.map(([timestamp, text]) => [timestamp, text]);
  }

  sync(lines: readonly PiTranscriptLine[], revisionFor: (lineId: string) => unknown, now: number): JournalEvent[] {
    const events: JournalEvent[] = [];
    const present = new Set(lines.map((line) => line.id));
    for (const id of this.#known.keys()) {
      if (!present.has(id)) events.push(this.#correction(id, deletedLineText, now));
    }
    for (const line of lines) {
      const previous = this.#known.get(line.id);
      if (previous === undefined) {
        if (!this.isRestored(line.timestamp, line.text)) {
          events.push({ source: "transcript_final", eventId: line.id, timestamp: line.timestamp, content: line.text });
        }
      } else if (previous !== line.text) {
        events.push(this.#change(line, previous, revisionFor, now));
      }
      this.#known.set(line.id, line.text);
    }
    for (const id of [...this.#known.keys()]) if (!present.has(id)) this.#known.delete(id);
    this.#recent = lines.map((line) => [line.timestamp, line.text]);
    return events;
  }

  // A changed line: a speaker revision when one waits and the words are the same,
  // otherwise a correction with the new text.
  #change(
    line: PiTranscriptLine,
    previous: string,
    revisionFor: (lineId: string) => unknown,
    now: number,
  ): JournalEvent {
    if (parsePrefix(previous).body === parsePrefix(line.text).body) {
      const record = revisionFor(line.id);
      const revision = revisionNumber(record);
      if (revision !== undefined) {
        return {
          source: "speaker_revision",
          eventId: speakerRevisionId(line.id, revision),
          timestamp: now,
          content: JSON.stringify(record),
          correctsId: line.id,
        };
      }
    }
    return this.#correction(line.id, line.text, now);
  }

  #correction(lineId: string, content: string, now: number): JournalEvent {
    const count = (this.#corrections.get(lineId) ?? 0) + 1;
    this.#corrections.set(lineId, count);
    return {
      source: "transcript_correction",
      eventId: correctionId(lineId, count),
      timestamp: now,
      content,
      correctsId: lineId,
    };
  }
}

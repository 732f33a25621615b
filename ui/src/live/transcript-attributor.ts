// The tag history of one connection: which source each speech frame handed to the client
// came from, by capture time. When the server's result names no source (one connection,
// no owner), the history decides the prefix, or splits a final between the sources in
// proportion to their runs of speech.
import type { AudioSource } from "./pcm-batch";
import { isTagged, prefixFor } from "./transcript-prefix";

const maxTags = 5000;
const finalizationLagMs = 350;
const firstWindowMs = 12_000;
const fallbackWindowMs = 2000;
const previousLineMs = 700;
const minimumRun = 22;
const keptMs = 15_000;

interface Tag {
  at: number;
  tag: AudioSource;
}

export class TranscriptAttributor {
  readonly #now: () => number;
  #tags: Tag[] = [];
  #lastFinalTagTime: number | undefined;
  #lastPrefix: AudioSource | undefined;
  #latestCapture: number | undefined;

  constructor(now: () => number) {
    this.#now = now;
  }

  trackSpeechTag(tag: AudioSource, at: number): void {
    this.#tags.push({ at, tag });
    if (this.#tags.length > maxTags) this.#tags.shift();
  }

  setLastFrameCaptureTs(at: number): void {
    this.#latestCapture = at;
  }

  #clock(): number {
    return this.#latestCapture ?? this.#now();
  }

  // The tags that belong to the next line, or undefined when none.
  #window(): { tags: Tag[]; end: number } | undefined {
    const now = this.#clock();
    const start = this.#lastFinalTagTime ?? now - firstWindowMs;
    const end = now - finalizationLagMs;
    let tags = this.#tags.filter((t) => t.at >= start && t.at <= end);
    if (tags.length === 0) tags = this.#tags.filter((t) => t.at >= start && t.at >= now - fallbackWindowMs);
    if (tags.length === 0) return undefined;
    const first = tags[0] as Tag;
    if (this.#lastPrefix !== undefined) {
      let skip = 0;
      while (
        skip < tags.length &&
        tags[skip]?.tag === this.#lastPrefix &&
        (tags[skip] as Tag).at - first.at <= previousLineMs
      )
        skip++;
      if (skip < tags.length) tags = tags.slice(skip);
    }
    return { tags, end };
  }

  // The prefix of a text without a known source; the window does not move.
  prefixOf(): AudioSource | undefined {
    const window = this.#window();
    if (window === undefined) return undefined;
    const mic = window.tags.filter((t) => t.tag === "mic").length;
    const speaker = window.tags.length - mic;
    if (mic !== speaker) return mic > speaker ? "mic" : "speaker";
    return window.tags[window.tags.length - 1]?.tag;
  }

  ensureTaggedTranscript(text: string, active: AudioSource | undefined, voice?: string): string {
    if (isTagged(text)) return text;
    const source = active ?? this.prefixOf();
    return source === undefined ? text : prefixFor(source, voice) + text;
  }

  // Splits a final by the runs of the window; the window end becomes the last final tag time.
  emitFinalParts(text: string): string[] {
    const window = this.#window();
    const words = text
      .trim()
      .split(/\s+/)
      .filter((w) => w !== "");
    if (window === undefined) return [text.trim()];
    const runs: { tag: AudioSource; length: number }[] = [];
    for (const t of window.tags) {
      const last = runs[runs.length - 1];
      if (last?.tag === t.tag) last.length++;
      else runs.push({ tag: t.tag, length: 1 });
    }
    const kept: { tag: AudioSource; length: number }[] = [];
    const short: number[] = [];
    for (const run of runs) {
      if (run.length >= minimumRun) {
        const previous = kept[kept.length - 1];
        if (previous?.tag === run.tag) previous.length += run.length;
        else kept.push({ ...run });
      } else if (kept.length > 0) (kept[kept.length - 1] as { length: number }).length += run.length;
      else short.push(run.length);
    }
    if (kept.length === 0) kept.push({ tag: runs[runs.length - 1]?.tag ?? "speaker", length: 0 });
    (kept[0] as { length: number }).length += short.reduce((a, b) => a + b, 0);
    this.#lastFinalTagTime = window.end;
    if (kept.length < 2) {
      this.#lastPrefix = kept[0]?.tag;
      return [prefixFor(kept[0]?.tag ?? "speaker") + words.join(" ")];
    }
    this.#lastPrefix = kept[kept.length - 1]?.tag;
    if (words.length < kept.length) {
      let longest = kept[0] as { tag: AudioSource; length: number };
      for (const run of kept) if (run.length >= longest.length) longest = run;
      return [prefixFor(longest.tag) + words.join(" ")];
    }
    const total = kept.reduce((n, r) => n + r.length, 0);
    const parts: string[] = [];
    let cumulative = 0;
    let from = 0;
    kept.forEach((run, i) => {
      cumulative += run.length;
      const remaining = kept.length - 1 - i;
      let to = i === kept.length - 1 ? words.length : Math.round((cumulative / total) * words.length);
      to = Math.max(from + 1, Math.min(to, words.length - remaining));
      parts.push(prefixFor(run.tag) + words.slice(from, to).join(" "));
      from = to;
    });
    return parts;
  }

  rememberSource(source: AudioSource): void {
    this.#lastPrefix = source;
  }

  pruneHistory(now: number): void {
    this.#tags = this.#tags.filter((t) => t.at >= now - keptMs);
  }

  advanceTurnBoundary(): void {
    this.#lastFinalTagTime = this.#clock() - finalizationLagMs;
  }

  reset(): void {
    this.#tags = [];
    this.#lastFinalTagTime = undefined;
    this.#lastPrefix = undefined;
    this.#latestCapture = undefined;
  }
}

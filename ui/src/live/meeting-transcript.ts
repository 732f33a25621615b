// The meeting's transcript as the speech-to-text clients fill it: the live view of open
// partials per lane, the history of final lines (timestamps strictly increasing), the
// mirroring messages of the meeting card, and the revision of a line's speaker label once
// the diarization timeline settles over it.
import type { DiarizationTimeline } from "./diarization-timeline";
import type { AudioSource } from "./pcm-batch";
import { RevisionTracker, type SpeakerRevision } from "./speaker-revisions";
import type { QueueClock } from "./send-queue";
import type { FinalMeta } from "./stt-client";
import { parsePrefix } from "./transcript-prefix";

export interface TranscriptEntry {
  id: string;
  text: string;
  timestamp: number;
}

export interface CardMessage {
  id: string;
  role: "user";
  content: string;
  timestamp: number;
}

// The meeting card the lines are mirrored into (owned by the meeting lifecycle).
export interface MeetingCard {
  id: string;
  title: string;
  updatedAt: number;
  messages: CardMessage[];
}

export interface LiveView {
  liveTranscripts: Record<AudioSource, string>;
  realtimeTranscript: string;
  recentPartials: { text: string; at: number }[];
  lastTranscription: string;
}

export interface MeetingTranscriptDeps {
  clock: QueueClock;
  uuid(): string;
  timeline: DiarizationTimeline;
  card(): MeetingCard | undefined;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  devLog(line: string): void;
  log(line: string, detail?: unknown): void;
  // The meeting activity ping and, when retrieval is ready, the line's indexing.
  onFinalLine(entry: TranscriptEntry): void;
  onChange(): void;
}

const recentPartialsKept = 16;
const revisionRetryMs = 4000;

const pad = (n: number) => String(n).padStart(2, "0");
export const meetingTitle = (at: number): string => {
  const d = new Date(at);
  return `Meeting - ${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

export class MeetingTranscript {
  readonly #d: MeetingTranscriptDeps;
  readonly history: TranscriptEntry[] = [];
  readonly view: LiveView = {
    liveTranscripts: { mic: "", speaker: "" },
    realtimeTranscript: "",
    recentPartials: [],
    lastTranscription: "",
  };
  readonly tracker = new RevisionTracker();
  // Revisions waiting for the meeting-context journal, per line id.
  readonly journalFeed = new Map<string, SpeakerRevision[]>();
  #unsubscribe: (() => void) | undefined;

  constructor(deps: MeetingTranscriptDeps) {
    this.#d = deps;
  }

  // A new capture session: a new diarization epoch and an empty tracker, one timeline listener.
  startCaptureSession(): void {
    this.#d.timeline.clear();
    this.tracker.clear();
    this.#unsubscribe?.();
    this.#unsubscribe = this.#d.timeline.subscribe((insertion) => {
      for (const record of this.tracker.revise(this.#d.timeline, insertion, this.#d.clock.now()))
        this.applyRevision(record);
    });
  }

  stop(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = undefined;
  }

  onPartialTranscript(text: string, lane?: AudioSource): void {
    if (text === "") return;
    const v = this.view;
    v.realtimeTranscript = text;
    if (lane !== undefined) v.liveTranscripts[lane] = text;
    else {
      const kind = parsePrefix(text).kind === "mic" ? "mic" : "speaker";
      v.liveTranscripts[kind] = text;
      v.liveTranscripts[kind === "mic" ? "speaker" : "mic"] = "";
    }
    v.recentPartials.push({ text, at: this.#d.clock.now() });
    if (v.recentPartials.length > recentPartialsKept) v.recentPartials.shift();
    v.lastTranscription = text;
    this.#d.onChange();
  }

  onPartialCleared(lane: AudioSource): void {
    this.view.liveTranscripts[lane] = "";
    this.#d.onChange();
  }

  onFinalTranscript(
    text: string,
    timestamp: number | undefined,
    meta: FinalMeta | undefined,
    lane?: AudioSource,
  ): TranscriptEntry | undefined {
    if (text === "") return undefined;
    const v = this.view;
    v.lastTranscription = text;
    v.realtimeTranscript = "";
    if (lane !== undefined) v.liveTranscripts[lane] = "";
    else if (v.liveTranscripts.mic !== "" || v.liveTranscripts.speaker !== "")
      v.liveTranscripts = { mic: "", speaker: "" };
    v.recentPartials = [];
    // Lines stay strictly increasing, also when a timestamp is given.
    const previous = this.history[this.history.length - 1]?.timestamp ?? -Infinity;
    const now = this.#d.clock.now();
    const at = Math.max(timestamp ?? now, previous + 1);
    const entry: TranscriptEntry = { id: this.#d.uuid(), text, timestamp: at };
    if (meta?.capture !== undefined && meta.attribution !== undefined && parsePrefix(text).kind === "speaker") {
      this.tracker.track(entry.id, meta.capture, meta.attribution);
    }
    this.history.push(entry);
    const card = this.#d.card();
    if (card !== undefined) {
      card.messages.unshift({ id: `msg_${at}_user`, role: "user", content: text, timestamp: at });
      card.updatedAt = now;
      if (card.title === "") card.title = meetingTitle(now);
    }
    this.#d.onFinalLine(entry);
    this.#d.onChange();
    return entry;
  }

  applyRevision(record: SpeakerRevision): void {
    const entry = this.history.find((e) => e.id === record.utterance_id);
    if (entry === undefined) return;
    const parsed = parsePrefix(entry.text);
    if (parsed.kind !== "speaker") return;
    const text = `[${record.new.label}] ${parsed.body}`;
    if (text === entry.text) return;
    const queued = this.journalFeed.get(entry.id) ?? [];
    queued.push(record);
    this.journalFeed.set(entry.id, queued);
    entry.text = text;
    const card = this.#d.card();
    const message = card?.messages.find((m) => m.id === `msg_${entry.timestamp}_user`);
    if (message !== undefined) message.content = text;
    this.#d.devLog(
      `[Attribution] speaker_revision utterance=${entry.id} revision=${record.revision} from=${record.previous.label ?? "none"} to=${record.new.label} cause=${record.evidence.cause}`,
    );
    this.#d.onChange();
    if (card === undefined) return;
    const args = {
      conversationId: card.id,
      revisions: [
        {
          utteranceId: entry.id,
          revision: record.revision,
          previousLabel: record.previous.label,
          newLabel: record.new.label,
          text,
          evidenceJson: JSON.stringify(record.evidence),
          createdAt: record.at,
        },
      ],
    };
    const persist = (retry: boolean) => {
      this.#d
        .invoke("db_apply_speaker_revisions", args)
        .then((applied) => {
          if (applied === 0 && retry) this.#d.clock.setTimeout(() => persist(false), revisionRetryMs);
        })
        .catch((error: unknown) => this.#d.log("[Attribution] failed to persist speaker revision", error));
    };
    persist(true);
  }
}

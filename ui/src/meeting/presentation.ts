// What the assist bar shows of the meeting: the clock text from the meeting state, the
// status word, and a transcript line split into its prefix, the speaker's name and text.
import type { MeetingState } from "./meeting-clock";
import { parsePrefix, voiceDisplayName } from "../live/transcript-prefix";

// Names for the other side's voices ("R1" → "Dana"); absent: no names known.
export type SpeakerNames = (voice: string) => string | undefined;
export const noSpeakerNames: SpeakerNames = () => undefined;

// Active milliseconds of the meeting at `now`; pauses do not count.
export function elapsedMs(state: MeetingState, now: number): number {
  if (state.startedAt === null) return 0;
  const until = state.pausedAt ?? now;
  return Math.max(0, until - state.startedAt - state.pausedMs);
}

export function clockText(ms: number): string {
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const pad = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
}

export type MeetingPhase = "idle" | "starting" | "connecting" | "live" | "paused" | "stopping";

export function phaseOf(v: {
  capturing: boolean;
  starting: boolean;
  connecting: boolean;
  paused: boolean;
  stopping: boolean;
}): MeetingPhase {
  if (v.stopping) return "stopping";
  if (v.starting) return "starting";
  if (!v.capturing) return "idle";
  if (v.paused) return "paused";
  if (v.connecting) return "connecting";
  return "live";
}

export const phaseText: Readonly<Record<MeetingPhase, string>> = {
  idle: "Ready",
  starting: "Starting…",
  connecting: "Connecting…",
  live: "Live",
  paused: "Paused",
  stopping: "Saving…",
};

export interface LinePresentation {
  kind: "mic" | "speaker" | "unknown";
  // The prefix as stored ("Mic", "R2", "Speaker"), "" without one.
  tag: string;
  name: string;
  body: string;
}

export function presentLine(text: string, names: SpeakerNames): LinePresentation {
  const p = parsePrefix(text);
  if (p.kind === "mic") return { kind: "mic", tag: "Mic", name: "You", body: p.body };
  if (p.kind === "speaker" && p.voice !== undefined) {
    const name = names(p.voice)?.trim();
    return { kind: "speaker", tag: p.voice, name: name || voiceDisplayName(p.voice), body: p.body };
  }
  if (p.kind === "speaker") return { kind: "speaker", tag: "Speaker", name: "Speaker", body: p.body };
  return { kind: "unknown", tag: "", name: "", body: p.body };
}

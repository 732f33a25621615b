// The development replay harness's inputs: the configuration file a development build hands
// out (`dev_replay_config`), read leniently (every field optional, wrong types dropped), and
// the lines of a recorded meeting in the order they were spoken.
import { readStoredCard, spokenMessages, type StoredCard } from "../meeting/resume";

export interface ReplayTrigger {
  action: string;
  text?: string;
  afterLines?: number;
  atMs?: number;
}

export interface RunTrigger {
  action: string;
  text?: string;
  screen?: boolean;
}

export interface SummaryRun {
  label: string;
  conversationId?: string;
  lines?: string[];
  noMeeting: boolean;
  roster: string[];
  triggers: RunTrigger[];
  holdMs: number;
}

export interface DirSync {
  name: string;
  paths: string[];
  teardown: boolean;
}

export interface ReplayConfig {
  modeId?: string;
  dirSync?: DirSync;
  detectable?: boolean;
  raiseSummary?: number;
  armed: boolean;
  summaryRuns: SummaryRun[];
  runIndex: number;
  conversationId?: string;
  triggers: ReplayTrigger[];
  settleMs: number;
  minGapMs?: number;
}

export interface ReplayLine {
  text: string;
  timestamp: number;
}

export const defaultSettleMs = 1500;

type Fields = Record<string, unknown>;
const isFields = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const finite = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const flag = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const records = (v: unknown): Fields[] => (Array.isArray(v) ? v.filter(isFields) : []);

function withOptional<T extends object, K extends string, V>(target: T, key: K, value: V | undefined): T {
  if (value !== undefined) (target as Record<string, unknown>)[key] = value;
  return target;
}

function readTrigger(f: Fields): ReplayTrigger | undefined {
  const action = text(f.action);
  if (action === undefined) return undefined;
  const trigger: ReplayTrigger = { action };
  withOptional(trigger, "text", text(f.text));
  withOptional(trigger, "afterLines", finite(f.afterLines));
  withOptional(trigger, "atMs", finite(f.atMs));
  return trigger;
}

function readRun(f: Fields): SummaryRun | undefined {
  const label = text(f.label);
  if (label === undefined) return undefined;
  const run: SummaryRun = {
    label,
    noMeeting: flag(f.noMeeting) ?? false,
    roster: texts(f.roster),
    triggers: records(f.triggers).flatMap((t) => {
      const action = text(t.action);
      if (action === undefined) return [];
      const trigger: RunTrigger = { action };
      withOptional(trigger, "text", text(t.text));
      withOptional(trigger, "screen", flag(t.screen));
      return [trigger];
    }),
    holdMs: finite(f.holdMs) ?? 0,
  };
  withOptional(run, "conversationId", text(f.conversationId));
  if (Array.isArray(f.lines)) run.lines = texts(f.lines);
  return run;
}

// The configuration in `raw` (the file's text); undefined for none or text that is not a
// JSON object.
export function readReplayConfig(raw: unknown): ReplayConfig | undefined {
  if (typeof raw !== "string") return undefined;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return undefined;
  }
  if (!isFields(value)) return undefined;
  const config: ReplayConfig = {
    armed: flag(value.armed) ?? false,
    summaryRuns: records(value.summaryRuns).flatMap((r) => readRun(r) ?? []),
    runIndex: finite(value.runIndex) ?? 0,
    triggers: records(value.triggers).flatMap((t) => readTrigger(t) ?? []),
    settleMs: finite(value.settleMs) ?? defaultSettleMs,
  };
  withOptional(config, "modeId", text(value.modeId));
  withOptional(config, "detectable", flag(value.detectable));
  withOptional(config, "raiseSummary", finite(value.raiseSummary));
  withOptional(config, "conversationId", text(value.conversationId));
  withOptional(config, "minGapMs", finite(value.minGapMs));
  if (isFields(value.dirSync)) {
    const name = text(value.dirSync.name);
    if (name !== undefined) {
      config.dirSync = { name, paths: texts(value.dirSync.paths), teardown: flag(value.dirSync.teardown) ?? false };
    }
  }
  return config;
}

const skipped = (line: string) =>
  line === "" || line.startsWith("[--- Resumed at") || line.startsWith("[Meeting Meta]");

// A recorded meeting's lines: its transcript (or, for old records without one, the user's
// own chat messages), without resume dividers, empty lines and marker lines, by timestamp.
export function replayLines(card: StoredCard): ReplayLine[] {
  const lines: ReplayLine[] =
    card.transcript.length > 0
      ? card.transcript.filter((e) => e.isResumeDivider !== true).map((e) => ({ text: e.text, timestamp: e.timestamp }))
      : spokenMessages(card);
  return lines.filter((l) => !skipped(l.text)).sort((a, b) => a.timestamp - b.timestamp);
}

// The lines of the recorded meeting `answer` (db_get_conversation_by_id's answer); undefined
// when there is no such meeting.
export function recordedLines(answer: unknown): ReplayLine[] | undefined {
  const card = readStoredCard(answer);
  return card === undefined ? undefined : replayLines(card);
}

// Milliseconds as two-digit minutes, ":" and two-digit seconds ("03:07").
export function clockText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

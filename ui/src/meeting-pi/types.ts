// The shapes the meeting assistant's runtimes share with their callers and with the
// back end's journal: transcript lines, chat messages, journal events, answer options and
// the runtime's operations.

export interface PiTranscriptLine {
  id: string;
  text: string;
  timestamp: number;
}

export interface PiChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
}

export type ContextKind = "live_meeting" | "general";

export type JournalSource =
  | "transcript_final"
  | "transcript_correction"
  | "speaker_revision"
  | "transcript_partial"
  | "typed_question"
  | "assistant_generation"
  | "mode_prompt"
  | "attachment_reference"
  | "participant_verified"
  | "usage";

// One record of the meeting-context journal, as append_meeting_context_journal takes it.
export interface JournalEvent {
  source: JournalSource;
  eventId: string;
  timestamp: number;
  content: string;
  correctsId?: string;
  attachmentVersion?: string;
}

export interface PiAnswerOptions {
  action?: string | null;
  userProfile?: unknown;
  recentWords?: string | null;
  accountName?: string | null;
  images?: string[];
  signal?: AbortSignal;
  onMetadata?: (m: { usage: unknown }) => void;
  onStep?: (step: unknown) => void;
}

export interface MeetingPiRuntime {
  readonly meetingId: string;
  readonly journalId: string;
  readonly contextKind: ContextKind;
  start(): Promise<void>;
  answer(
    prompt: string,
    options: PiAnswerOptions,
    userMessageId: string,
    partialLines: readonly string[],
  ): AsyncGenerator<string>;
  recordAnswer(text: string, assistantMessageId: string): Promise<void>;
  // The whole current transcript, on every change.
  syncTranscript(lines: readonly PiTranscriptLine[]): void;
  // The chat's finished messages, on every change.
  syncMessages(messages: readonly PiChatMessage[]): void;
  updateMode(modeId: string, modePrompt: string): void;
  // Reloads the mode's sources after `delayMs` (2,000 ms when not given).
  refreshSources(delayMs?: number): void;
  flush(): Promise<void>;
  // Aborts the running prompt (meeting_pi_abort).
  abort(): void;
  dispose(): Promise<void>;
}

export interface RuntimeInput {
  meetingId: string;
  contextKind: ContextKind;
  modeId: string;
  modePrompt: string;
  resume: boolean;
  isCurrent: () => boolean;
}

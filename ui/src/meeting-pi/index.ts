// The meeting assistant's runtimes for the assist chat: the live meeting runtime and the
// general chat runtime, their lifecycles, and the window's dependencies for them.
export type { MeetingPiDeps } from "./deps";
export { meetingPiDeps } from "./shell-deps";
export type {
  ContextKind,
  JournalEvent,
  MeetingPiRuntime,
  PiAnswerOptions,
  PiChatMessage,
  PiTranscriptLine,
  RuntimeInput,
} from "./types";
export { createMeetingPiRuntime } from "./runtime";
export type { PiRuntimes } from "./runtimes";
export { createPiRuntimes } from "./runtimes";
export {
  cancelledText,
  contextChangedText,
  disposedText,
  generalInactiveText,
  notReadyText,
  signInText,
} from "./texts";

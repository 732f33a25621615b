// Resuming a meeting from its summary page: the assist bar (the window "main") records
// it. The page shows that window, then asks it with "request-resume-session" until it
// confirms receipt ("resume-session-received") and waits for "resume-session-result".
// Refused while a meeting runs.
import type { Notice } from "./card-write";
import { errorText } from "./card-write";

export const resumeSendTries = 40;
export const resumeSendIntervalMs = 350;
export const resumeTimeoutMs = 20_000;

export const resumeRequestEvent = "request-resume-session";
export const resumeReceivedEvent = "resume-session-received";
export const resumeResultEvent = "resume-session-result";

export const resumeNotices = {
  thisRunning: { title: "Can't resume right now", description: "This meeting is already running.", variant: "error" },
  otherRunning: {
    title: "Can't resume right now",
    description: "Another meeting is running. End it first.",
    variant: "error",
  },
  resumed: { title: "Resumed", description: "Meeting recording continues in the app bar.", variant: "success" },
} as const satisfies Record<string, Notice>;

export const resumeTimedOut = "Resume timed out because the assist bar did not respond.";
export const resumeFailed = (error: string): Notice => ({
  title: "Couldn't resume",
  description: error,
  variant: "error",
});

export interface ResumeClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface ResumeDeps {
  clock: ResumeClock;
  requestId(): string;
  showMainWindow(): Promise<void>;
  emitToMain(event: string, payload: unknown): Promise<void>;
  // Listens to an event; returns the unsubscribe.
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
  log(line: string, detail?: unknown): void;
}

export interface MeetingNow {
  inProgress: boolean;
  // The card of the meeting that runs, when known.
  conversationId: string | undefined;
}

export function refusal(meeting: MeetingNow, conversationId: string): Notice | undefined {
  if (!meeting.inProgress) return undefined;
  return meeting.conversationId === conversationId ? resumeNotices.thisRunning : resumeNotices.otherRunning;
}

const requestIdOf = (payload: unknown): unknown =>
  typeof payload === "object" && payload !== null ? (payload as { requestId?: unknown }).requestId : undefined;

export async function resumeSession(deps: ResumeDeps, meeting: MeetingNow, conversationId: string): Promise<Notice> {
  const refused = refusal(meeting, conversationId);
  if (refused !== undefined) return refused;
  const requestId = deps.requestId();
  const { clock } = deps;
  let received = false;
  let sendTimer: unknown;
  let giveUpTimer: unknown;
  const stops: (() => void)[] = [];
  try {
    const answer = new Promise<Notice>((resolve) => {
      stops.push(
        deps.subscribe(resumeReceivedEvent, (payload) => {
          if (requestIdOf(payload) === requestId) received = true;
        }),
        deps.subscribe(resumeResultEvent, (payload) => {
          if (requestIdOf(payload) !== requestId) return;
          received = true;
          const p = payload as { ok?: unknown; error?: unknown };
          resolve(p.ok === true ? resumeNotices.resumed : resumeFailed(typeof p.error === "string" ? p.error : ""));
        }),
      );
      giveUpTimer = clock.setTimeout(() => resolve(resumeFailed(resumeTimedOut)), resumeTimeoutMs);
    });
    await deps.showMainWindow();
    let sent = 0;
    const send = () => {
      if (received || sent >= resumeSendTries) return;
      sent++;
      deps
        .emitToMain(resumeRequestEvent, { conversationId, requestId })
        .catch((e: unknown) => deps.log("[Summary] request-resume-session failed", errorText(e)));
      sendTimer = clock.setTimeout(send, resumeSendIntervalMs);
    };
    send();
    return await answer;
  } catch (error) {
    deps.log("[Summary] resume failed", errorText(error));
    return resumeFailed(errorText(error));
  } finally {
    for (const stop of stops) stop();
    if (sendTimer !== undefined) clock.clearTimeout(sendTimer);
    if (giveUpTimer !== undefined) clock.clearTimeout(giveUpTimer);
  }
}

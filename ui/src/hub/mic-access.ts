// The microphone check dialog of the hub: what a "mic-access-required" payload carries,
// what the dialog says for the check's status, and how a fresh check reads.
import { blockingMicStatuses, micAccessTitle } from "../meeting/start-failures";

export const micRequiredEvent = "mic-access-required";
export const micDialogTitle = micAccessTitle;
// The trigger of the walkthrough's check: its dialog tells the tour how it ended instead of
// starting the meeting itself.
export const walkthroughTrigger = "walkthrough";
// How a walkthrough's dialog ended, as a window event of the page: {allowed} is true when
// the user went on to "Start meeting", false when the dialog closed without it.
export const micDialogOutcomeEvent = "bv-mic-dialog-outcome";

export function reportMicDialogOutcome(target: EventTarget, allowed: boolean): void {
  target.dispatchEvent(new CustomEvent(micDialogOutcomeEvent, { detail: { allowed } }));
}

// The next outcome reported on `target`.
export function nextMicDialogOutcome(target: EventTarget): Promise<boolean> {
  return new Promise((resolve) => {
    const heard = (event: Event) => resolve((event as CustomEvent<{ allowed?: unknown }>).detail?.allowed === true);
    target.addEventListener(micDialogOutcomeEvent, heard, { once: true });
  });
}

export interface MicCheck {
  status: string;
  // Microphones the sound server lists; undefined when it could not be asked.
  inputCount: number | undefined;
}

const fields = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

export function readMicCheck(value: unknown): MicCheck {
  const v = fields(value);
  const count = v.inputCount;
  return {
    status: typeof v.status === "string" ? v.status : "not_checked",
    inputCount: typeof count === "number" && Number.isInteger(count) && count >= 0 ? count : undefined,
  };
}

// The check a "mic-access-required" payload ({check, trigger}) carries.
export const micCheckOfEvent = (payload: unknown): MicCheck => readMicCheck(fields(payload).check);
// Whether the payload comes from the walkthrough.
export const isWalkthroughCheck = (payload: unknown): boolean => fields(payload).trigger === walkthroughTrigger;

export const isBlocking = (check: MicCheck): boolean => blockingMicStatuses.has(check.status);

// What the dialog says under its title: why the meeting could not start, or that it can.
export function micDialogText(check: MicCheck): string {
  switch (check.status) {
    case "blocked":
      return "The sound system refused Brisvale access to the microphone. Allow access in your sound settings, then check again.";
    case "no_device":
      return "Brisvale found no microphone. Connect one or turn it on in your sound settings, then check again.";
    case "in_use":
      return "Another app is using the microphone. Close it, then check again.";
    default:
      return "Your microphone is ready. Start the meeting again.";
  }
}

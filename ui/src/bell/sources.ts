// What the bell records from each of its sources: a detected meeting (at most once per app
// every 5 minutes), a toast that asks to be kept (once a minute per id or title), and an
// update the policy announces (once per version).
import type { UpdatePolicy } from "../updates/policy";
import type { ToastPayload } from "../shell/toasts";
import type { NotificationInput } from "./notifications";

export const meetingCooldownMs = 300_000;
export const noticeCooldownMs = 60_000;

export const meetingBody = "Brisvale spotted a call. Start a meeting to capture it.";
export const updateFallbackBody = "Open Settings to install the update.";

const capitalised = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

// From the payload of "meeting-detected" ({app}).
export function meetingDetectedInput(payload: unknown): NotificationInput {
  const raw = typeof payload === "object" && payload !== null ? (payload as { app?: unknown }).app : undefined;
  const app = typeof raw === "string" ? raw.trim() : "";
  return {
    kind: "meeting-detected",
    key: app === "" ? "unknown" : app,
    title: `Meeting detected in ${app === "" ? "a meeting app" : capitalised(app)}`,
    body: meetingBody,
    cooldownMs: meetingCooldownMs,
  };
}

// From a toast payload: only one that asks to be recorded and has a title.
export function toastInput(toast: ToastPayload): NotificationInput | undefined {
  if (!toast.recordInBell || toast.title === "") return undefined;
  const input: NotificationInput = {
    kind: "app-notice",
    key: toast.id !== undefined && toast.id !== "" ? toast.id : toast.title,
    title: toast.title,
    cooldownMs: noticeCooldownMs,
  };
  if (toast.description !== "") input.body = toast.description;
  return input;
}

// From the update policy: an available, not silent update that names its version.
export function updateInput(policy: UpdatePolicy | null): NotificationInput | undefined {
  if (policy === null || !policy.updateAvailable || policy.silent) return undefined;
  const version = policy.latestVersion;
  if (version === null || version === "") return undefined;
  return {
    kind: "update-available",
    key: version,
    title: `Version ${version} is available`,
    body: policy.notes !== "" ? policy.notes : updateFallbackBody,
    cooldownMs: 0,
  };
}

// What a failed calendar load tells the user: the back end's text decides between "access
// denied", "not signed in" and any other failure (which also raises a toast), and the shown
// text decides whether the screen offers to connect the calendar again.
import { errorText, formatCommandError } from "../shell/command-error";

export const accessDeniedText = "Calendar access was denied. Check your Google account permissions.";
export const notSignedInText = "You are not signed in. Please sign in with Google to load your calendar.";
export const loadFallbackText = "Failed to load calendar events.";

export interface LoadFailure {
  message: string;
  // True for a failure the screen does not explain by itself: it is also shown as a toast.
  toast: boolean;
}

const containsAny = (text: string, needles: readonly string[]) => needles.some((needle) => text.includes(needle));

export function describeLoadFailure(error: unknown): LoadFailure {
  const lower = errorText(error).toLowerCase();
  if (containsAny(lower, ["403", "forbidden", "insufficient", "calendar api error"])) {
    return { message: accessDeniedText, toast: false };
  }
  if (containsAny(lower, ["not signed in", "token failed", "relogin", "unauthorized", "401"])) {
    return { message: notSignedInText, toast: false };
  }
  return { message: formatCommandError(error, loadFallbackText), toast: true };
}

export function requiresSignIn(error: string | null): boolean {
  if (error === null) return false;
  return containsAny(error.toLowerCase(), ["not signed in", "sign in with google", "token failed"]);
}

export function requiresCalendarReconnect(error: string | null): boolean {
  if (error === null || requiresSignIn(error)) return false;
  return containsAny(error.toLowerCase(), [
    "calendar access was denied",
    "insufficient authentication scopes",
    "forbidden",
    "403",
  ]);
}

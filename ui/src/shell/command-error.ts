// The one message shown for a failed command on screens that do not word failures
// themselves: the back end's text is matched against a few kinds of failure, first match
// wins, and anything unrecognised shows the caller's fallback.

export const defaultCommandErrorFallback = "Something went wrong. Please try again.";

const rules: readonly { needles: readonly string[]; message: string }[] = [
  {
    needles: ["[timeout]", "timed out", "timeout"],
    message: "The request timed out. Please check your internet connection and try again.",
  },
  {
    needles: [
      "[network]",
      "error sending request",
      "sending request for url",
      "dns",
      "connection",
      "connect",
      "network",
      "offline",
      "failed to fetch",
    ],
    message: "Network error. Please check your internet connection.",
  },
  { needles: ["[auth_401]", "401", "unauthorized"], message: "Your session expired. Please sign in again." },
  { needles: ["429", "too many"], message: "Too many requests. Please wait a moment and try again." },
  {
    needles: ["[server]", "500", "server error"],
    message: "The server is having trouble right now. Please try again shortly.",
  },
];

// The text of a rejection: a string as is, an Error's message, an object's "message" field.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = error.message;
    if (typeof message === "string") return message;
  }
  return "";
}

export function formatCommandError(
  error: unknown,
  fallback: string = defaultCommandErrorFallback,
  log: (...args: unknown[]) => void = console.error,
): string {
  const text = errorText(error);
  log("[cmd error]", text);
  const lower = text.toLowerCase();
  for (const rule of rules) {
    if (rule.needles.some((needle) => lower.includes(needle))) return rule.message;
  }
  return fallback;
}

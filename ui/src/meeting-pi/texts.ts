// The user-visible texts of the meeting assistant's runtimes, shared with the chat that
// shows them.
export const notReadyText = "Meeting assistant is not ready";
export const contextChangedText = "Meeting assistant context changed; please retry";
export const cancelledText = "Meeting request cancelled";
export const disposedText = "Meeting agent session is disposed";
export const signInText = "Please sign in to use chat";
export const generalInactiveText = "General chat is not active";

// A rejection's text: the back end rejects with its text, everything else with an Error.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(errorText(error));
}

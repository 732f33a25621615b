// The message of whatever a failed call rejected with: the bridge rejects with the back
// end's text as a string, other code with Error objects.

export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(error);
    } catch {
      return "";
    }
  }
  if (typeof error === "number" || typeof error === "boolean" || typeof error === "bigint") return String(error);
  return "";
}

export function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(errorMessage(error));
}

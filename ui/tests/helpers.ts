// Small helpers shared by the test files.

// The reason a promise rejects with, exactly as given (invoke rejects with strings, which
// `rejects.toThrow` would not compare byte for byte). Fails when the promise resolves.
export async function rejectionOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (reason) {
    return reason;
  }
  throw new Error("expected a rejection");
}

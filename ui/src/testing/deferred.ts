// A promise with its settle functions, for answers a test releases itself, and a wait
// that lets every answer already given reach its reader (one timer turn).
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const settleTimers = (): Promise<void> => new Promise<void>((resolve) => setTimeout(resolve, 0));

// The composer card's notice while the back end switches audio devices during a meeting:
// "switching" from the first change until every source recovered (then "success" for
// 3 s) or failed, or until 40 s passed. It only reflects the back end's events.

export type NoticeState = "idle" | "switching" | "success";
export type NoticeSource = "microphone" | "speaker";

export const switchingLimitMs = 40_000;
export const successShowMs = 3000;

export interface NoticeDeps {
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  // A front-end audio event for the diagnostics log.
  report(event: string, detail: Record<string, unknown>): void;
}

export interface DeviceNotice {
  getState(): NoticeState;
  subscribe(listener: () => void): () => void;
  started(source: string): void;
  recovered(source: string): void;
  integrityError(source: string, reason: string): void;
  meetingEnded(): void;
  dispose(): void;
}

export const noticeClass: Readonly<Record<NoticeState, string>> = {
  idle: "",
  switching: "bv-audio-device-change-switching",
  success: "bv-audio-device-change-success",
};

const readSource = (source: string): NoticeSource | undefined =>
  source === "microphone" || source === "mic" ? "microphone" : source === "speaker" ? "speaker" : undefined;

export function createDeviceNotice(deps: NoticeDeps): DeviceNotice {
  let state: NoticeState = "idle";
  const inProgress = new Set<NoticeSource>();
  const listeners = new Set<() => void>();
  let limitTimer: unknown;
  let successTimer: unknown;
  let startedAt: number | undefined;

  const set = (next: NoticeState) => {
    if (state === next) return;
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const stopLimit = () => {
    if (limitTimer !== undefined) deps.clearTimer(limitTimer);
    limitTimer = undefined;
  };
  const stopSuccess = () => {
    if (successTimer !== undefined) deps.clearTimer(successTimer);
    successTimer = undefined;
  };
  const elapsed = () => (startedAt === undefined ? 0 : deps.now() - startedAt);

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    started(source) {
      const which = readSource(source);
      if (which === undefined) return;
      inProgress.add(which);
      deps.report("device_change_started", { source: which === "microphone" ? "mic" : "speaker" });
      stopSuccess();
      set("switching");
      if (limitTimer === undefined) {
        startedAt = deps.now();
        limitTimer = deps.setTimer(() => {
          limitTimer = undefined;
          inProgress.clear();
          deps.report("device_change_caption_timeout", { elapsed_ms: elapsed() });
          set("idle");
        }, switchingLimitMs);
      }
    },
    recovered(source) {
      const which = readSource(source);
      if (which === undefined) return;
      deps.report("device_change_recovered", { source: which, elapsed_ms: elapsed() });
      inProgress.delete(which);
      if (inProgress.size > 0) return;
      stopLimit();
      set("success");
      stopSuccess();
      successTimer = deps.setTimer(() => {
        successTimer = undefined;
        set("idle");
      }, successShowMs);
    },
    integrityError(source, reason) {
      deps.report("device_change_failed", { reason });
      const which = readSource(source);
      if (which !== undefined) inProgress.delete(which);
      if (inProgress.size > 0) return;
      stopLimit();
      set("idle");
    },
    meetingEnded() {
      inProgress.clear();
      stopLimit();
      if (state === "switching") set("idle");
    },
    dispose() {
      stopLimit();
      stopSuccess();
      listeners.clear();
    },
  };
}

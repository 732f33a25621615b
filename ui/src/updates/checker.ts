// The periodic update-policy check of one window. It checks at start and then every
// minute where the back end installs updates itself (so a ready update is picked up
// soon), every hour otherwise; a failed check is retried sooner, 30 s doubling up to
// 5 min, on top of the regular interval. A window that gains focus checks again unless
// the last good answer is recent, and a computer that comes back online checks at once.
// Checks never overlap: one asked for while another runs is dropped.
//
// Until the first answer arrives, the policy stored by an earlier check stands in, but
// only when it was answered for the version that is running now.
import { policyRetryCapMs, retryDelayMs } from "./backoff";
import type { UpdatePolicy } from "./policy";
import { lastPolicyKey, readUpdatePolicy, storedPolicyFor } from "./policy";

export const selfUpdateIntervalMs = 60_000;
export const downloadPageIntervalMs = 3_600_000;
// Without self-update, a focus checks again only when the last good answer is older.
export const focusGapMs = 300_000;

export interface PolicyCheckerDeps {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  now: () => number;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  getItem: (key: string) => string | null;
  setItem: (key: string, value: string) => void;
  // Each returns the function that stops listening.
  onFocus: (listener: () => void) => () => void;
  onOnline: (listener: () => void) => () => void;
  selfUpdateSupported: () => Promise<boolean>;
  // Whether a policy is already known (a fresh one wins over the stored copy).
  hasPolicy: () => boolean;
  apply: (policy: UpdatePolicy) => void;
}

export interface PolicyChecker {
  // Checks now unless a check is running.
  check(): void;
  stop(): void;
}

export function startPolicyChecker(deps: PolicyCheckerDeps): PolicyChecker {
  let stopped = false;
  let running = false;
  let failures = 0;
  let lastSuccess: number | null = null;
  let selfUpdate: boolean | null = null;
  let intervalTimer: unknown;
  let retryTimer: unknown;

  const clearRetry = () => {
    if (retryTimer !== undefined) deps.clearTimer(retryTimer);
    retryTimer = undefined;
  };

  function succeeded(policy: UpdatePolicy) {
    failures = 0;
    lastSuccess = deps.now();
    clearRetry();
    deps.setItem(lastPolicyKey, JSON.stringify(policy));
    deps.apply(policy);
  }

  function failed(reason: unknown) {
    console.warn("[Updater] policy check failed:", reason);
    failures += 1;
    clearRetry();
    retryTimer = deps.setTimer(
      () => {
        retryTimer = undefined;
        check();
      },
      retryDelayMs(failures, policyRetryCapMs),
    );
  }

  function check() {
    if (stopped || running) return;
    running = true;
    deps
      .invoke<unknown>("check_update_policy", { platformOverride: null, versionOverride: null })
      .then(
        (answer) => {
          if (stopped) return;
          const policy = readUpdatePolicy(answer);
          if (policy === undefined) failed(answer === null || answer === undefined ? "empty answer" : answer);
          else succeeded(policy);
        },
        (error: unknown) => {
          if (!stopped) failed(error);
        },
      )
      .finally(() => {
        running = false;
      });
  }

  function scheduleRegular(ms: number) {
    intervalTimer = deps.setTimer(() => {
      if (stopped) return;
      scheduleRegular(ms);
      check();
    }, ms);
  }

  const stopFocus = deps.onFocus(() => {
    const gap = selfUpdate === true ? 0 : focusGapMs;
    if (lastSuccess !== null && deps.now() - lastSuccess < gap) return;
    check();
  });
  const stopOnline = deps.onOnline(check);

  deps.invoke<unknown>("get_app_version").then(
    (version) => {
      if (stopped || typeof version !== "string" || deps.hasPolicy()) return;
      const stored = storedPolicyFor(deps.getItem(lastPolicyKey), version);
      if (stored !== undefined) deps.apply(stored);
    },
    (error: unknown) => console.warn("[Updater] get_app_version failed:", error),
  );
  check();
  void deps.selfUpdateSupported().then((canInstall) => {
    selfUpdate = canInstall;
    if (!stopped) scheduleRegular(canInstall ? selfUpdateIntervalMs : downloadPageIntervalMs);
  });

  return {
    check,
    stop() {
      stopped = true;
      stopFocus();
      stopOnline();
      clearRetry();
      if (intervalTimer !== undefined) deps.clearTimer(intervalTimer);
      intervalTimer = undefined;
    },
  };
}

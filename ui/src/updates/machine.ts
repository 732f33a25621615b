// The update state machine of one window: the last policy, whether the back end can
// install updates itself, and the download and install of an update. Every screen of the
// window reads the same machine and is told of each change.
//
// States: idle -> downloading (a background or forced download) -> ready, idle or error;
// ready -> applying (install) -> the back end restarts the app, or back to ready (a
// meeting is running), idle (then a new download) or error. A policy without an update
// turns ready and error back into idle.
//
// Where the back end cannot install updates itself (it answers false to
// `self_update_supported`), nothing is ever downloaded here: "Update now" opens the
// release's download page and minimises the window.
import { downloadRetryCapMs, retryDelayMs } from "./backoff";
import type { UpdatePolicy } from "./policy";
import type { UpdateState } from "./state";
import { idleState, progressPercent, updateBusy } from "./state";

export const progressEvent = "app-update-progress";
// The version being installed, written just before the install so that the next start can
// tell whether it worked.
export const installingKey = "brisvale_update_installing";

export const downloadFailedMessage = "The update could not be downloaded. Brisvale will try again.";
export const meetingRunningMessage = "Restart after your meeting to update.";
export const installFailedMessage = "Update failed. The installer is opening in your browser.";

export interface UpdateSnapshot {
  policy: UpdatePolicy | null;
  // Null until the back end has answered.
  selfUpdate: boolean | null;
  state: UpdateState;
}

export interface UpdateMachineDeps {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  // Listens to a back-end event until the returned function is called.
  subscribe: (event: string, handler: (payload: unknown) => void) => () => void;
  now: () => number;
  setItem: (key: string, value: string) => void;
  minimize: () => Promise<void>;
}

// Plain functions, safe to pass around without their object.
export interface UpdateMachine {
  getSnapshot: () => UpdateSnapshot;
  subscribe: (listener: () => void) => () => void;
  // Asks the back end once; a failure counts as "not supported".
  selfUpdateSupported: () => Promise<boolean>;
  applyPolicy: (policy: UpdatePolicy) => void;
  backgroundDownload: (force: boolean, version: string | null) => Promise<void>;
  startUpdate: (downloadUrl: string | null) => Promise<void>;
}

const errorText = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function createUpdateMachine(deps: UpdateMachineDeps): UpdateMachine {
  let snapshot: UpdateSnapshot = { policy: null, selfUpdate: null, state: idleState };
  const listeners = new Set<() => void>();
  let supported: Promise<boolean> | undefined;
  let inFlight: Promise<void> | undefined;
  let downloadFailures = 0;
  // No automatic download is retried before this time.
  let retryAt = 0;

  const change = (next: Partial<UpdateSnapshot>) => {
    snapshot = { ...snapshot, ...next };
    for (const listener of [...listeners]) listener();
  };
  const setState = (state: UpdateState) => change({ state });

  function selfUpdateSupported(): Promise<boolean> {
    supported ??= deps.invoke<unknown>("self_update_supported").then(
      (answer) => answer === true,
      (error: unknown) => {
        console.warn("[Updater] self_update_supported failed:", error);
        return false;
      },
    );
    return supported.then((value) => {
      if (snapshot.selfUpdate !== value) change({ selfUpdate: value });
      return value;
    });
  }

  async function download(): Promise<void> {
    const stop = deps.subscribe(progressEvent, (payload) => {
      if (snapshot.state.phase === "downloading") setState({ phase: "downloading", percent: progressPercent(payload) });
    });
    try {
      const answer = await deps.invoke<unknown>("prepare_update");
      downloadFailures = 0;
      retryAt = 0;
      setState(typeof answer === "string" && answer !== "" ? { phase: "ready", version: answer } : idleState);
    } catch (error) {
      downloadFailures += 1;
      retryAt = deps.now() + retryDelayMs(downloadFailures, downloadRetryCapMs);
      console.warn("[Updater] background download failed:", error);
      setState({ phase: "error", message: downloadFailedMessage });
    } finally {
      stop();
    }
  }

  function backgroundDownload(force: boolean, version: string | null): Promise<void> {
    if (inFlight !== undefined) return inFlight;
    const state = snapshot.state;
    if (state.phase === "applying") return Promise.resolve();
    if (!force && state.phase === "ready" && state.version === version) return Promise.resolve();
    if (!force && deps.now() < retryAt) return Promise.resolve();
    if (state.phase !== "ready") setState({ phase: "downloading", percent: null });
    inFlight = download().finally(() => {
      inFlight = undefined;
    });
    return inFlight;
  }

  // The policy says there is no update: drop what is staged or failed. The back end
  // answers null when nothing is pending.
  async function clear(): Promise<void> {
    const phase = snapshot.state.phase;
    if (phase !== "ready" && phase !== "error") return;
    await backgroundDownload(true, null);
    if (snapshot.state.phase === "error") setState(idleState);
  }

  async function openDownload(downloadUrl: string | null): Promise<void> {
    try {
      await deps.invoke("open_update_location", { downloadUrl });
    } catch (error) {
      console.warn("[Updater] failed to open update location:", error);
    }
    // The user goes on in the browser; a window that will not minimise stays as it is.
    await deps.minimize().catch((error: unknown) => console.warn("[Updater] could not minimise the window:", error));
  }

  async function install(version: string, downloadUrl: string | null): Promise<void> {
    setState({ phase: "applying", version });
    deps.setItem(installingKey, version);
    try {
      await deps.invoke("apply_update");
      // The back end restarts the app from here.
      setState({ phase: "ready", version });
    } catch (error) {
      const text = errorText(error);
      if (text.includes("MEETING_IN_PROGRESS")) {
        setState({ phase: "ready", version, message: meetingRunningMessage });
      } else if (text.includes("NOT_READY") || text.includes("damaged")) {
        setState(idleState);
        await backgroundDownload(true, version);
      } else {
        console.warn("[Updater] install failed, opening the download instead:", error);
        setState({ phase: "error", message: installFailedMessage });
        await openDownload(downloadUrl);
      }
    }
  }

  async function startUpdate(downloadUrl: string | null): Promise<void> {
    if (updateBusy(snapshot.state)) return;
    const canInstall = await selfUpdateSupported();
    if (!canInstall) {
      await openDownload(downloadUrl);
      return;
    }
    // A second press while the first one downloads joins that download and then finds the
    // install under way.
    if (snapshot.state.phase !== "ready") await backgroundDownload(true, snapshot.policy?.latestVersion ?? null);
    const state = snapshot.state;
    if (state.phase === "ready") await install(state.version, downloadUrl);
  }

  function applyPolicy(policy: UpdatePolicy): void {
    change({ policy });
    void selfUpdateSupported().then((canInstall) => {
      // A newer policy arrived while the answer was awaited: that one decides.
      if (!canInstall || snapshot.policy !== policy) return;
      if (policy.updateAvailable) return backgroundDownload(false, policy.latestVersion);
      return clear();
    });
  }

  return {
    getSnapshot: () => snapshot,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    selfUpdateSupported,
    applyPolicy,
    backgroundDownload,
    startUpdate,
  };
}

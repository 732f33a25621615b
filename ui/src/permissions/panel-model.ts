// The "Set up your Mac" panel's state: the current permission, the permissions the user
// acted on, the action in flight, and the move to the next missing permission 700 ms after
// the current one became allowed.
import type { PermissionEntry, PermissionId } from "./catalogue";
import { catalogue } from "./catalogue";
import type { StatusMap } from "./rules";
import { allowedIn, firstMissing, goesToSettings, nextMissing, stateOf } from "./rules";

export const advanceDelayMs = 700;

export interface PanelState {
  status: StatusMap;
  current: number;
  asked: ReadonlySet<PermissionId>;
  pending: PermissionId | undefined;
}

export interface PanelDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  showErrorToast(title: string, description: string): void;
}

export interface PanelModel {
  getState(): PanelState;
  subscribe(listener: () => void): () => void;
  setStatus(status: StatusMap): void;
  select(index: number): void;
  act(entry: PermissionEntry): Promise<void>;
  reset(entry: PermissionEntry): Promise<void>;
  // What reads the status again at once after an action.
  setPollNow(poll: () => void): void;
  dispose(): void;
}

export const resetFailedTitle = "macOS didn't allow the reset";
export const resetFailedText =
  "Add Brisvale by hand: Show Brisvale in Finder, then drag it into the list in System Settings and switch it on.";

export function createPanelModel(
  deps: PanelDeps,
  initial: StatusMap,
  entries: readonly PermissionEntry[] = catalogue,
): PanelModel {
  let state: PanelState = {
    status: initial,
    current: firstMissing(initial, entries),
    asked: new Set(),
    pending: undefined,
  };
  const listeners = new Set<() => void>();
  let advanceTimer: unknown;
  let pollNow = () => {};
  const update = (change: Partial<PanelState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };
  const cancelAdvance = () => {
    if (advanceTimer !== undefined) deps.clearTimer(advanceTimer);
    advanceTimer = undefined;
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setStatus(status) {
      const entry = entries[state.current]!;
      const wasAllowed = allowedIn(state.status, entry);
      update({ status });
      if (!wasAllowed && allowedIn(status, entry)) {
        cancelAdvance();
        const from = state.current;
        advanceTimer = deps.setTimer(() => {
          advanceTimer = undefined;
          if (state.current !== from) return;
          const next = nextMissing(state.status, from, entries);
          if (next !== undefined) update({ current: next });
        }, advanceDelayMs);
      }
    },
    select(index) {
      cancelAdvance();
      update({ current: index });
    },
    async act(entry) {
      const toSettings = goesToSettings(entry, stateOf(state.status, entry.id), state.asked);
      update({ pending: entry.id });
      try {
        await deps.invoke(toSettings ? "open_permission_settings" : "request_permission", { id: entry.id });
      } catch (error) {
        console.warn("[Permissions] action failed:", error);
        await deps.invoke("open_permission_settings", { id: entry.id }).catch(() => {});
      }
      update({ asked: new Set([...state.asked, entry.id]), pending: undefined });
      pollNow();
    },
    async reset(entry) {
      try {
        await deps.invoke("reset_permission", { id: entry.id });
        if (entry.id === "microphone") await deps.invoke("restart_for_permissions");
      } catch (error) {
        console.warn("[Permissions] reset failed:", error);
        deps.showErrorToast(resetFailedTitle, resetFailedText);
        await deps.invoke("open_permission_settings", { id: entry.id }).catch(() => {});
      }
    },
    setPollNow(poll) {
      pollNow = poll;
    },
    dispose() {
      cancelAdvance();
      listeners.clear();
    },
  };
}

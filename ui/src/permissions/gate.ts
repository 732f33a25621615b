// The permissions gate of a full window: on macOS the content waits for the first
// permission status, and the summary window shows the set-up panel when something is
// missing; the other windows wait until some window finished the panel. Elsewhere the
// content shows at once.
import { setupDoneKey } from "./catalogue";
import type { StatusMap } from "./rules";
import { panelNeeded, readStatus } from "./rules";

export type GateState = "pending" | "panel" | "open";
export type PanelEnd = "continue" | "skip";

export interface GateDeps {
  platform: string;
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  subscribe(event: string, handler: () => void): () => void;
  storeGet(key: string): string | null;
  storeSet(key: string, value: string): void;
}

export interface PermissionsGate {
  getState(): GateState;
  subscribe(listener: () => void): () => void;
  // The panel ended with the user's choice.
  finish(end: PanelEnd): void;
  dispose(): void;
}

export const isMac = (platform: string): boolean => platform === "macos" || platform === "darwin";

export function createPermissionsGate(deps: GateDeps): PermissionsGate {
  let state: GateState = isMac(deps.platform) ? "pending" : "open";
  const listeners = new Set<() => void>();
  const stops: (() => void)[] = [];
  let disposed = false;
  const set = (next: GateState) => {
    if (disposed || state === next) return;
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const tellFinished = () => {
    deps.invoke("finish_permissions_screen").catch(() => {});
  };

  if (state === "pending") {
    deps
      .invoke("get_permissions_status")
      .then((answer) => {
        const status: StatusMap = readStatus(answer);
        if (!panelNeeded(status, deps.storeGet(setupDoneKey) === "1")) {
          set("open");
          tellFinished();
        } else if (deps.label === "summary") {
          set("panel");
        } else {
          stops.push(deps.subscribe("permissions-screen-done", () => set("open")));
          deps
            .invoke("permissions_screen_finished")
            .then((finished) => {
              if (finished === true) set("open");
            })
            .catch(() => {});
        }
      })
      .catch((error: unknown) => {
        // Without a status the content must not stay hidden for ever.
        console.warn("[Permissions] status check failed:", error);
        set("open");
      });
  }

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    finish(end) {
      if (end === "continue") deps.storeSet(setupDoneKey, "1");
      set("open");
      tellFinished();
    },
    dispose() {
      disposed = true;
      for (const stop of stops) stop();
      listeners.clear();
    },
  };
}

export interface StatusPollerDeps {
  invoke(cmd: string): Promise<unknown>;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  onFocus(callback: () => void): () => void;
}

export const pollIntervalMs = 1500;

// Reads the permission states at once, every 1.5 s and when the window gains focus; reads
// never overlap, and a failed read keeps the last map.
export function pollPermissionStatus(deps: StatusPollerDeps, onStatus: (status: StatusMap) => void) {
  let running = false;
  let stopped = false;
  const read = () => {
    if (running || stopped) return;
    running = true;
    deps
      .invoke("get_permissions_status")
      .then(
        (answer) => {
          if (!stopped) onStatus(readStatus(answer));
        },
        (error: unknown) => console.warn("[Permissions] status check failed:", error),
      )
      .finally(() => {
        running = false;
      });
  };
  read();
  const timer = deps.setInterval(read, pollIntervalMs);
  const stopFocus = deps.onFocus(read);
  return {
    poll: read,
    stop() {
      stopped = true;
      deps.clearInterval(timer);
      stopFocus();
    },
  };
}

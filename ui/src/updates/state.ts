// The update state one window shares between its screens, and the texts shown for it: the
// label of every update button and the percent read from a download progress event.

export type UpdateState =
  | { phase: "idle" }
  | { phase: "downloading"; percent: number | null }
  | { phase: "ready"; version: string; message?: string }
  | { phase: "applying"; version: string }
  | { phase: "error"; message: string };

export const idleState: UpdateState = { phase: "idle" };

// The label of an update button in `state`; `idleLabel` while nothing is under way and
// after a failure (the failure itself is shown elsewhere).
export function updateButtonLabel(state: UpdateState, idleLabel: string): string {
  switch (state.phase) {
    case "downloading":
      return state.percent === null ? "Downloading…" : `Downloading… ${state.percent}%`;
    case "ready":
      return "Restart to update";
    case "applying":
      return "Restarting…";
    case "idle":
    case "error":
      return idleLabel;
  }
}

// Whether an update button is disabled: nothing can be started while a download or an
// install runs.
export const updateBusy = (state: UpdateState): boolean => state.phase === "downloading" || state.phase === "applying";

// The percent of an "app-update-progress" payload {downloaded, total}: whole percent, at
// most 100; null while the size is unknown (no total, or not a positive number).
export function progressPercent(payload: unknown): number | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { downloaded, total } = payload as { downloaded?: unknown; total?: unknown };
  if (typeof total !== "number" || !Number.isFinite(total) || total <= 0) return null;
  if (typeof downloaded !== "number" || !Number.isFinite(downloaded)) return null;
  return Math.min(100, Math.max(0, Math.floor((downloaded / total) * 100)));
}

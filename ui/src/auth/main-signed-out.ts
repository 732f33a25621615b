// What the assist bar's window does when nobody is signed in: it tells the other windows
// that no meeting runs and, when someone had been signed in during this page's life,
// destroys itself (the back end creates a new one at the next sign-in).

export const inactiveMeetingState = { active: false, live: false, conversationId: null, startedAt: null } as const;
export const destroyWindowCommand = "plugin:window|destroy";

export interface MainSignedOutDeps {
  label: string;
  clearMeetingFlag(): void;
  emit(event: string, payload: unknown): Promise<void>;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

export async function mainSignedOut(deps: MainSignedOutDeps, hadUser: boolean): Promise<void> {
  deps.clearMeetingFlag();
  await deps.emit("meeting-state-changed", inactiveMeetingState).catch(() => {});
  if (hadUser) {
    await deps
      .invoke(destroyWindowCommand, { label: deps.label })
      .catch((error: unknown) => console.warn("[auth] main window could not close itself:", error));
  }
}

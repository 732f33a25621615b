// Whether the assist bar is hidden. Its own hide button remembers whether the panel was open
// (session storage "assist-panel-open-before-hide", "1" or "0"), clears the general chat
// when no meeting runs, closes the tooltips, hides the window and marks the bar hidden;
// "toggle-window-visibility" with a boolean sets the flag and "window-restored" clears it.
// The flag is mirrored into local storage "app_bar_hidden" ("true"/"false") for the meeting
// hub.
export const hiddenKey = "app_bar_hidden";
export const panelBeforeHideKey = "assist-panel-open-before-hide";
export const hideLabel = "Hide bar";

export interface BarVisibilityDeps {
  invoke(cmd: string): Promise<unknown>;
  setLocal(key: string, value: string): void;
  setSession(key: string, value: string): void;
  // Page events: the general chat's clearing and the pointer-left that closes tooltips.
  clearGeneralChat(): void;
  pointerLeft(): void;
  log: (line: string, detail?: unknown) => void;
}

export class BarVisibility {
  readonly #d: BarVisibilityDeps;
  #hidden = false;

  constructor(deps: BarVisibilityDeps) {
    this.#d = deps;
  }

  get hidden(): boolean {
    return this.#hidden;
  }

  // The bar's hide button.
  async hide(state: { panelOpen: boolean; meetingRunning: boolean }): Promise<void> {
    this.#d.setSession(panelBeforeHideKey, state.panelOpen ? "1" : "0");
    if (!state.meetingRunning) this.#d.clearGeneralChat();
    this.#d.pointerLeft();
    try {
      await this.#d.invoke("hide_current_window");
    } catch (e) {
      this.#d.log("[assist-bar] hide_current_window failed", e);
      return;
    }
    this.setHidden(true);
  }

  // "toggle-window-visibility" with a boolean payload; anything else is ignored.
  toggled(payload: unknown): void {
    if (typeof payload === "boolean") this.setHidden(payload);
  }

  restored(): void {
    this.setHidden(false);
  }

  setHidden(hidden: boolean): void {
    this.#hidden = hidden;
    this.#d.setLocal(hiddenKey, hidden ? "true" : "false");
  }
}

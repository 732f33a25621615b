// The meeting mode new agent tabs and sends use: the selected mode's id (the setting
// "selected_meeting_mode", as the chat has it) and the mode prompt the chat gives its
// answering runtimes, which the chat's view hands over here whenever it changes. A prompt
// recorded for another mode than the selected one is not used.
import type { SettingsStore } from "../../shell/settings-store";
import { defaultModeId, selectedModeKey } from "../../state/modes";

export interface MeetingMode {
  modeId: string;
  modePrompt: string;
}

export class ModeCell {
  readonly #store: Pick<SettingsStore, "get">;
  #recorded: MeetingMode | undefined;

  constructor(store: Pick<SettingsStore, "get">) {
    this.#store = store;
  }

  set(modeId: string, modePrompt: string): void {
    this.#recorded = { modeId, modePrompt };
  }

  get(): MeetingMode {
    const modeId = this.#store.get(selectedModeKey) ?? defaultModeId;
    const recorded = this.#recorded;
    return { modeId, modePrompt: recorded !== undefined && recorded.modeId === modeId ? recorded.modePrompt : "" };
  }
}

// The mode key: what tells one mode and prompt from another.
export const modeKey = (mode: MeetingMode): string => `${mode.modeId}\n${mode.modePrompt.trim()}`;

// The state of the Keyboard Shortcuts page and its changes: enabling and disabling,
// capturing a new key, and resetting. Every change sends the whole configuration to the
// back end first; only an accepted one is stored and shown.
import type { SettingsStore } from "../shell/settings-store";
import { errorText } from "../shell/command-error";
import type { Capture, KeyPress } from "./capture";
import { emptyCapture, keyText, localSaveProblem, press } from "./capture";
import type { ShortcutConfig } from "./config";
import { catalogue, conflictText, conflictsOf, defaultConfig, loadConfig, normalise, saveConfig } from "./config";
import { updatedEvent } from "./sync";

export interface PageState {
  config: ShortcutConfig;
  capture?: { id: string } & Capture;
  messages: string[];
  applying: boolean;
}

export interface PageDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<void>;
  store: SettingsStore;
  macos: boolean;
  log: (line: string, detail?: unknown) => void;
}

export class ShortcutsPageController {
  readonly #d: PageDeps;
  #state: PageState;
  readonly #listeners = new Set<() => void>();

  constructor(deps: PageDeps) {
    this.#d = deps;
    this.#state = { config: loadConfig(deps.store, deps.log), messages: [], applying: false };
  }

  state(): PageState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(next: Partial<PageState>): void {
    this.#state = { ...this.#state, ...next };
    for (const listener of this.#listeners) listener();
  }

  // Another window changed the shortcuts.
  reload(): void {
    if (!this.#state.applying) this.#set({ config: loadConfig(this.#d.store, this.#d.log) });
  }

  async setEnabled(id: string, enabled: boolean): Promise<boolean> {
    if (this.#state.applying) return false;
    const { config } = this.#state;
    const key = config.bindings[id]?.key ?? defaultKeyOf(config, id);
    if (enabled) {
      const names = conflictsOf(config, id, key);
      if (names.length > 0) {
        this.#set({ messages: [conflictText(key, names)] });
        return false;
      }
    }
    return this.#apply(withBinding(config, id, key, enabled));
  }

  startCapture(id: string): void {
    if (!this.#state.applying) this.#set({ capture: { id, ...emptyCapture }, messages: [] });
  }

  cancelCapture(): void {
    this.#set({ capture: undefined, messages: [] });
  }

  press(event: KeyPress): void {
    const current = this.#state.capture;
    if (current === undefined) return;
    this.#set({ capture: { id: current.id, ...press(current, event, current.id, this.#d.macos) } });
  }

  async saveCapture(): Promise<boolean> {
    const { capture, config, applying } = this.#state;
    if (capture === undefined || applying) return false;
    const refuse = (message: string) => {
      this.#set({ messages: [message] });
      return false;
    };
    const problem = localSaveProblem(capture.id, capture.parts);
    if (problem !== undefined) return refuse(problem);
    const key = keyText(capture);
    if (capture.id !== "move_window") {
      try {
        if ((await this.#d.invoke("validate_shortcut_key", { key })) !== true) {
          return refuse("This shortcut combination is not supported");
        }
      } catch (e) {
        this.#d.log("Failed to validate shortcut", e);
        return refuse("Failed to validate shortcut");
      }
    }
    const names = conflictsOf(config, capture.id, key);
    if (names.length > 0) return refuse(conflictText(key, names));
    const enabled = config.bindings[capture.id]?.enabled ?? true;
    if (!(await this.#apply(withBinding(config, capture.id, key, enabled)))) return false;
    this.#set({ capture: undefined });
    return true;
  }

  // Every binding back to its default key; stored custom actions stay.
  reset(): Promise<boolean> {
    return this.#apply({ ...defaultConfig(), customActions: this.#state.config.customActions });
  }

  async #apply(next: ShortcutConfig): Promise<boolean> {
    const config = normalise(next);
    this.#set({ applying: true });
    try {
      await this.#d.invoke("update_shortcuts", { config });
    } catch (e) {
      this.#set({ applying: false, messages: [`Failed to apply shortcuts: ${errorText(e)}`] });
      return false;
    }
    saveConfig(this.#d.store, config);
    this.#set({ config, applying: false, messages: [] });
    void this.#d.emit(updatedEvent, null).catch((e: unknown) => this.#d.log(`emit ${updatedEvent} failed`, e));
    return true;
  }
}

function defaultKeyOf(config: ShortcutConfig, id: string): string {
  return [...catalogue, ...config.customActions].find((a) => a.id === id)?.defaultKey ?? "";
}

function withBinding(config: ShortcutConfig, id: string, key: string, enabled: boolean): ShortcutConfig {
  return { ...config, bindings: { ...config.bindings, [id]: { action: id, key, enabled } } };
}

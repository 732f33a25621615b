// The window's one terminal section controller, made on first use and kept for the life of
// the page, with the window's services: the bridge, toasts, the origin of new tabs (the
// selected meeting mode and the running meeting) and the widget, loaded on demand. It
// follows the Lumivar switch: switching off resets it and ends the tabs, switching on
// again resets it too, so the next showing starts afresh.
import { meetingRuntime } from "../../meeting/runtime";
import type { Shell } from "../../shell/shell";
import { defaultModeId, selectedModeKey } from "../../state/modes";
import { isLumivarOn, lumivarEnabledEvent, lumivarEnabledKey } from "../enabled";
import type { TerminalDeps } from "./controller";
import { TerminalController } from "./controller";

export const errorToastMs = 6000;
export const infoToastMs = 4000;

const controllers = new WeakMap<Shell, TerminalController>();

export function tabOrigin(modeId: string | null, meetingId: string | undefined): string {
  return `${modeId ?? defaultModeId}\n${meetingId ?? ""}`;
}

// Calls `onChange` with the new value whenever the Lumivar switch changes, in this window
// (its window event, or a local store write) or in another (a storage event).
export function watchLumivarSwitch(shell: Shell, onChange: (on: boolean) => void): () => void {
  let on = isLumivarOn(shell.store.get(lumivarEnabledKey));
  const check = () => {
    const now = isLumivarOn(shell.store.get(lumivarEnabledKey));
    if (now === on) return;
    on = now;
    onChange(now);
  };
  const stop = shell.store.onKeyChange(lumivarEnabledKey, check);
  const local = (event: Event) => {
    if (event.type === lumivarEnabledEvent || (event as CustomEvent<string>).detail === lumivarEnabledKey) check();
  };
  window.addEventListener(lumivarEnabledEvent, local);
  window.addEventListener("bv-store-local", local);
  return () => {
    stop();
    window.removeEventListener(lumivarEnabledEvent, local);
    window.removeEventListener("bv-store-local", local);
  };
}

export function windowTerminal(shell: Shell, overrides: Partial<TerminalDeps> = {}): TerminalController {
  let controller = controllers.get(shell);
  if (controller === undefined) {
    const created = new TerminalController({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
      origin: () => tabOrigin(shell.store.get(selectedModeKey), meetingRuntime(shell).controller.meetingId),
      showError: (text) => void shell.toaster.showError(text, "", { duration: errorToastMs }),
      showInfo: (text) => void shell.toaster.show(text, "", { duration: infoToastMs }),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      log: (line, detail) => console.warn(line, detail),
      createWidget: () => import("./xterm-widget").then((m) => m.createXtermWidget()),
      platform: shell.platform,
      writeText: (text) => navigator.clipboard.writeText(text),
      ...overrides,
    });
    watchLumivarSwitch(shell, (on) => (on ? created.reset() : created.switchedOff()));
    controllers.set(shell, created);
    controller = created;
  }
  return controller;
}

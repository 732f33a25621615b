// The window's global-shortcut services: the handler registry, and the start that the
// assist bar makes when it first shows (listeners, then the sync with the back end).
import type { Shell } from "../shell/shell";
import { ShortcutHandlers, failedPairs, registrationErrorPageEvent } from "./events";
import { syncShortcuts } from "./sync";

const registries = new WeakMap<Shell, ShortcutHandlers>();
const synced = new WeakSet<Shell>();

export function shortcutHandlers(shell: Shell): ShortcutHandlers {
  let registry = registries.get(shell);
  if (registry === undefined) {
    registry = new ShortcutHandlers();
    registries.set(shell, registry);
  }
  return registry;
}

// Written to the console and to the application log.
export function shortcutLog(shell: Shell, line: string, detail?: unknown): void {
  console.warn(line, ...(detail === undefined ? [] : [detail]));
  const text =
    detail === undefined ? line : `${line} ${detail instanceof Error ? detail.message : JSON.stringify(detail)}`;
  void shell.invoke("dev_log", { line: `[Shortcuts] ${text}` }).catch(() => {});
}

// Called when the assist bar's screen mounts; returns the removal of the screen's own
// listener for refused registrations.
export function startShortcuts(shell: Shell): () => void {
  const log = (line: string, detail?: unknown) => shortcutLog(shell, line, detail);
  shortcutHandlers(shell).install({
    subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
    setTimer: (callback, ms) => void setTimeout(callback, ms),
    dispatchPageEvent: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
    log,
  });
  if (!synced.has(shell)) {
    synced.add(shell);
    void syncShortcuts({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      emit: (event, payload) => shell.bridge.emit(event, payload),
      store: shell.store,
      log,
    });
  }
  const refused = (event: Event) => {
    const pairs = failedPairs((event as CustomEvent).detail);
    log(`Some shortcuts could not be registered: ${pairs.join(", ")}`);
  };
  window.addEventListener(registrationErrorPageEvent, refused);
  return () => window.removeEventListener(registrationErrorPageEvent, refused);
}

// The window's one file browser, made on first use: its location and open views outlive
// the section's views, which attach to it while they are shown. Terminals it opens are
// tabs of the window's terminal section.
import type { Shell } from "../../shell/shell";
import { windowTerminal } from "../terminal/window-terminal";
import { FilesController } from "./controller";

const controllers = new WeakMap<Shell, FilesController>();

export function windowFiles(shell: Shell): FilesController {
  let controller = controllers.get(shell);
  if (controller === undefined) {
    controller = new FilesController({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
      // The page's clipboard; the app's copy hook tells the back end after each write.
      writeText: (text) => navigator.clipboard.writeText(text),
      now: () => Date.now(),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      platform: shell.platform,
      openTerminal: (cwd, name) => void windowTerminal(shell).openIn(cwd, name),
    });
    controllers.set(shell, controller);
  }
  return controller;
}

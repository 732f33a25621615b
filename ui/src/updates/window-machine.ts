// The one update machine of this page's window, shared by every update provider and screen
// in it, over the window's services.
import type { Shell } from "../shell/shell";
import type { UpdateMachine } from "./machine";
import { createUpdateMachine } from "./machine";

export const minimizeCommand = "plugin:window|minimize";

const machines = new WeakMap<Shell, UpdateMachine>();

export function windowUpdateMachine(shell: Shell): UpdateMachine {
  let machine = machines.get(shell);
  if (machine === undefined) {
    machine = createUpdateMachine({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
      now: () => Date.now(),
      setItem: (key, value) => shell.store.set(key, value),
      minimize: () => shell.invoke(minimizeCommand, { label: shell.label }).then(() => undefined),
    });
    machines.set(shell, machine);
  }
  return machine;
}

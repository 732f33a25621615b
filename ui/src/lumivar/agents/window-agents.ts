// The window's one agents controller, made on first use and kept for the life of the page,
// with the window's services: the bridge, the terminal section's controller, the live
// meeting and its voice names, the mode the chat uses, toasts (success 3 s, information
// 4 s, errors 6 s) and the application log. It follows the Lumivar switch like the terminal
// section does. The assist bar makes it at its start, so that a meeting's agent tab opens
// and a meeting's tabs end whether or not the Lumivar tab was ever shown.
import type { MeetingRuntime } from "../../meeting/runtime";
import { meetingRuntime } from "../../meeting/runtime";
import type { Shell } from "../../shell/shell";
import type { ToastOptions } from "../../shell/toasts";
import { speakerServices } from "../../speakers";
import { isLumivarOn, lumivarEnabledKey } from "../enabled";
import { followTerminalEvent } from "../terminal/controller";
import { watchLumivarSwitch, windowTerminal } from "../terminal/window-terminal";
import type { AgentsDeps, ToastKind } from "./controller";
import { AgentsController } from "./controller";
import { ModeCell } from "./mode";

// Window event: open the assist panel's Lumivar tab.
export const openLumivarEvent = "lumivar:open-tab";

const toastMs: Readonly<Record<ToastKind, number>> = { success: 3000, info: 4000, error: 6000 };

const controllers = new WeakMap<Shell, AgentsController>();
const modes = new WeakMap<Shell, ModeCell>();

// The mode new agent tabs and sends use; the chat's view sets its prompt.
export function lumivarMode(shell: Shell): ModeCell {
  let cell = modes.get(shell);
  if (cell === undefined) {
    cell = new ModeCell(shell.store);
    modes.set(shell, cell);
  }
  return cell;
}

export function meetingSource(shell: Shell, runtime: MeetingRuntime): AgentsDeps["meeting"] {
  const { controller, transcript } = runtime;
  const names = (voice: string) => {
    const known = speakerServices(shell).identity.clusterNames();
    return Object.hasOwn(known, voice) ? known[voice] : undefined;
  };
  return {
    id: () => (controller.meetingId === undefined || controller.meetingId === "" ? null : controller.meetingId),
    lines: () => transcript.history,
    names,
    subscribe: (listener) => controller.subscribe(listener),
  };
}

async function copyText(shell: Shell, text: string): Promise<void> {
  try {
    await shell.invoke("fs_clipboard_set_text", { text });
    shell.invoke("release_home_after_copy").catch(() => {});
  } catch {
    await navigator.clipboard.writeText(text);
  }
}

export function windowAgents(shell: Shell, overrides: Partial<AgentsDeps> = {}): AgentsController {
  let controller = controllers.get(shell);
  if (controller === undefined) {
    const terminal = windowTerminal(shell);
    const runtime = meetingRuntime(shell);
    const mode = lumivarMode(shell);
    const made = new AgentsController({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
      terminal,
      store: shell.store,
      lumivarOn: () => isLumivarOn(shell.store.get(lumivarEnabledKey)),
      meeting: meetingSource(shell, runtime),
      mode: () => mode.get(),
      toast: (kind, text, action) => {
        const options: ToastOptions = { duration: toastMs[kind], variant: kind };
        if (action !== undefined) {
          options.actionLabel = action.label;
          options.onAction = action.run;
          options.forwardedActionEvent = action.event;
        }
        const shown =
          kind === "error" ? shell.toaster.showError(text, "", options) : shell.toaster.show(text, "", options);
        shown.catch((error: unknown) => console.warn("[Lumivar] a notice could not be shown", error));
      },
      openTerminal: () => {
        terminal.revealSection();
        window.dispatchEvent(new CustomEvent(openLumivarEvent));
      },
      follow: (id) => window.dispatchEvent(new CustomEvent(followTerminalEvent, { detail: id })),
      onWindowFocus: (listener) => {
        window.addEventListener("focus", listener);
        return () => window.removeEventListener("focus", listener);
      },
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      now: () => Date.now(),
      devLog: (line) => void shell.invoke("dev_log", { line }).catch(() => {}),
      log: (line, detail) => console.warn(line, detail),
      platform: shell.platform,
      copyText: (text) => copyText(shell, text),
      ...overrides,
    });
    watchLumivarSwitch(shell, (on) => (on ? made.switchedOn() : made.reset()));
    controllers.set(shell, made);
    controller = made;
  }
  return controller;
}

// The replay harness of one window, wired to the window's services: the main window's
// meeting runtime (transcript sink, meeting probe, roster) and assist chat (action runner),
// window commands, the settings store, the bridge's events and a worker's timers. Started
// once per page from the boot code; without a configuration from the back end it stops
// after the one `dev_replay_config` call.
import { windowCommands } from "../bridge";
import { quickAction } from "../assist-chat/quick-actions";
import { isQuickActionId } from "../assist-chat/types";
import { windowChat } from "../assist-chat/window-chat";
import { meetingRuntime } from "../meeting/runtime";
import type { Shell } from "../shell/shell";
import { selectedModeKey } from "../state/modes";
import {
  doneEvent,
  meetingEndedText,
  ReplayHarness,
  type ActionAnswer,
  type ActionRequest,
  type ReplayLinks,
} from "./harness";
import { workerTimers } from "./worker-timers";

let running: ReplayHarness | undefined;

// "n/total" while this page's replay fires its triggers, for other screens' log lines.
export const currentReplayProgress = (): string | undefined => running?.progress();

export function startReplayHarness(shell: Shell): ReplayHarness {
  if (running !== undefined) return running;
  const timers = workerTimers();
  const harness = new ReplayHarness({
    label: shell.label,
    invoke: (cmd, args) => shell.invoke(cmd, args),
    emit: (event, payload) => shell.bridge.emit(event, payload),
    listen: (event, handler) => shell.bridge.subscribe(event, (e) => handler(e.payload)),
    devLog: (line) => void shell.invoke("dev_log", { line }).catch(() => {}),
    now: () => Date.now(),
    setTimeout: (callback, ms) => window.setTimeout(callback, ms),
    clearTimeout: (timer) => window.clearTimeout(timer as number),
    workerTimeout: (callback, ms) => timers.timeout(callback, ms),
    workerInterval: (callback, ms) => timers.interval(callback, ms),
    store: shell.store,
    modeKey: selectedModeKey,
    links: shell.label === "main" ? mainWindowLinks(shell) : noLinks,
    windows: {
      showSelf: () => shell.bridge.currentWindow().show(),
      focusSelf: () => shell.bridge.currentWindow().setFocus(),
      wakeMain: async () => {
        await shell.invoke("show_main_window", { alwaysOnTop: true, startCapture: false });
      },
      raiseSummary: async () => {
        await shell.invoke("show_summary_window", { force: true });
        await shell.invoke(windowCommands.show, { label: "summary" }).catch(() => {});
        await shell.invoke(windowCommands.setFocus, { label: "summary" }).catch(() => {});
      },
    },
    page: {
      dispatchDone: () => window.dispatchEvent(new Event(doneEvent)),
      onDone: (listener) => {
        window.addEventListener(doneEvent, listener);
        return () => window.removeEventListener(doneEvent, listener);
      },
    },
  });
  running = harness;
  void harness.start();
  return harness;
}

const noLinks: ReplayLinks = {
  transcriptSink: () => undefined,
  actionRunner: () => undefined,
  meetingProbe: () => undefined,
  handRoster: () => {},
};

// The main window's meeting and chat as the harness reaches them: the sink while a meeting
// captures, the runner over the window's assist chat.
function mainWindowLinks(shell: Shell): ReplayLinks {
  const live = () => meetingRuntime(shell).controller.clock.state().live;
  return {
    transcriptSink: () => {
      const runtime = meetingRuntime(shell);
      if (!runtime.controller.capturing) return undefined;
      return (text, timestamp) => void runtime.transcript.onFinalTranscript(text, timestamp, undefined);
    },
    actionRunner: () => (request) => runChatAction(shell, request, live),
    meetingProbe: () => live(),
    handRoster: (attendees) => meetingRuntime(shell).controller.meetingJoined({ attendees }),
  };
}

// Runs one action through the assist chat as its button or a typed question would, and
// answers the instruction sent and the finished answer; a failed answer rejects with its
// text, a meeting that is or becomes over with meetingEndedText.
async function runChatAction(shell: Shell, request: ActionRequest, live: () => boolean): Promise<ActionAnswer> {
  const { chat } = windowChat(shell);
  const needsMeeting = request.chat !== true;
  if (needsMeeting && !live()) throw new Error(meetingEndedText);
  const before = chat.view().messages.length;
  const screenWas = chat.view().useScreen;
  if (request.screen !== undefined && request.screen !== screenWas) chat.toggleUseScreen();
  let instruction: string;
  let accepted: boolean;
  if (isQuickActionId(request.action)) {
    instruction = quickAction(request.action).prompt;
    accepted = chat.quickAction(request.action);
  } else {
    instruction = request.text ?? "";
    chat.setInput(instruction);
    accepted = chat.sendTyped();
  }
  if (request.screen !== undefined && request.screen !== screenWas) chat.toggleUseScreen();
  if (!accepted) throw new Error(`the chat did not take the ${request.action} request`);
  return new Promise<ActionAnswer>((resolve, reject) => {
    const check = () => {
      const view = chat.view();
      if (needsMeeting && !live()) {
        stop();
        reject(new Error(meetingEndedText));
        return;
      }
      const answer = view.messages.slice(before).findLast((m) => m.role === "assistant");
      if (view.busy || view.queue.active !== undefined || answer === undefined) return;
      stop();
      if (answer.error === true) reject(new Error(answer.content));
      else resolve({ instruction, answer: answer.content });
    };
    const stop = chat.subscribe(check);
    check();
  });
}

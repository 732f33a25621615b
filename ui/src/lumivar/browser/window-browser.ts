// The window's one browser section controller, made on first use and kept for the life
// of the page, with the window's services; and the pages that follow the window's
// meeting, which start with it. The meeting's id is the id of its card while it is being
// captured: a resumed meeting keeps that id, so its pages come back with it.
import type { MeetingRuntime } from "../../meeting/runtime";
import { meetingRuntime } from "../../meeting/runtime";
import type { Shell } from "../../shell/shell";
import { isLumivarOn, lumivarEnabledKey } from "../enabled";
import type { BrowserDeps } from "./controller";
import { BrowserController } from "./controller";
import { MeetingTabs } from "./meeting-tabs";

export const loggedOutEvent = "auth:logged_out";

const controllers = new WeakMap<Shell, BrowserController>();
const followers = new WeakMap<Shell, MeetingTabs>();

export function meetingIdOf(runtime: Pick<MeetingRuntime, "controller">): string | null {
  const { controller } = runtime;
  if (!controller.view().capturing) return null;
  const id = controller.card?.id;
  return id === undefined || id === "" ? null : id;
}

// Saves and restores the browser's pages as the window's meeting changes, for the life
// of the page; once per window, however often it is called.
export function followMeetingPages(shell: Shell, runtime?: MeetingRuntime): MeetingTabs {
  const known = followers.get(shell);
  if (known !== undefined) return known;
  const meeting = runtime ?? meetingRuntime(shell);
  const log = (line: string, detail?: unknown) => console.warn(line, detail);
  const pages = new MeetingTabs({
    invoke: (cmd, args) => shell.invoke(cmd, args),
    store: shell.store,
    lumivarOn: () => isLumivarOn(shell.store.get(lumivarEnabledKey)),
    now: () => Date.now(),
    log,
  });
  followers.set(shell, pages);
  const follow = () => void pages.meetingChanged(meetingIdOf(meeting));
  meeting.controller.subscribe(follow);
  shell.bridge.subscribe(loggedOutEvent, () => pages.forget());
  follow();
  return pages;
}

// The window's controller when one was made; none means the section was never shown.
export function knownBrowser(shell: Shell): BrowserController | undefined {
  return controllers.get(shell);
}

export function windowBrowser(shell: Shell, overrides: Partial<BrowserDeps> = {}): BrowserController {
  let controller = controllers.get(shell);
  if (controller === undefined) {
    controller = new BrowserController({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      log: (line, detail) => console.warn(line, detail),
      ...overrides,
    });
    controllers.set(shell, controller);
    followMeetingPages(shell);
  }
  return controller;
}

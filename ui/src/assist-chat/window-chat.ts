// The assist bar window's chat, put together from the window's services: the controller
// over the live meeting's transcript and the answering services, and the listeners that
// drive it (the meeting's session, the quick-action and clear-chat shortcuts pressed in the
// window or globally, the panel's window events, sign-in changes). One per window.
import { meetingRuntime } from "../meeting/runtime";
import type { Shell } from "../shell/shell";
import { shortcutHandlers, shortcutLog } from "../shortcuts";
import { storageKey as shortcutsKey } from "../shortcuts/config";
import { defaultModeId, selectedModeKey } from "../state/modes";
import { ChatController, type ChatTab } from "./chat-controller";
import { activeBindings, matchesKey, readShortcutConfig } from "./key-caps";
import { quickActionIds, isQuickActionId, type QuickActionId } from "./types";
import { chatServices, type ChatServices } from "./wiring";

export const clearChatAction = "clear_chat";
export const clearGeneralChatEvent = "clear-general-chat";
export const revealChatEvent = "assist:reveal-chat";
export const focusComposerEvent = "focus-chat-composer";
export const setTabEvent = "onboarding:set-ops-tab";
export const shortcutsUpdatedEvent = "shortcuts-updated";

export interface WindowChat {
  chat: ChatController;
  // Who asks: the assist profile and the signed-in account's name.
  setProfile(profile: { userProfile: unknown; accountName: string | null }): void;
  attach(): () => void;
}

const chats = new WeakMap<Shell, WindowChat>();

export function windowChat(shell: Shell): WindowChat {
  let chat = chats.get(shell);
  if (chat === undefined) {
    chat = createWindowChat(
      shell,
      chatServices(shell, { modeId: shell.store.get(selectedModeKey) ?? defaultModeId, modePrompt: "" }),
    );
    chats.set(shell, chat);
  }
  return chat;
}

// "transcription" and "chat" as the walkthrough names the tabs.
export function tabOf(detail: unknown): ChatTab | undefined {
  const tab = (detail as { tab?: unknown } | null)?.tab;
  if (tab === "transcription") return "transcript";
  if (tab === "chat") return "chat";
  return undefined;
}

// The window's chat over the given answering services (tests pass fakes).
export function createWindowChat(shell: Shell, services: ChatServices): WindowChat {
  const meeting = meetingRuntime(shell);
  const { transcript } = meeting;
  let profile: { userProfile: unknown; accountName: string | null } = { userProfile: null, accountName: null };
  const warn = (line: string, detail?: unknown) =>
    detail === undefined ? console.warn(line) : console.warn(line, detail);
  const chat = new ChatController({
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    randomUUID: () => crypto.randomUUID(),
    invoke: (cmd, args) => shell.invoke(cmd, args),
    devLog: (line) => void shell.invoke("dev_log", { line }).catch(() => {}),
    warn,
    session: window.sessionStorage,
    settings: { get: (key) => shell.store.get(key), set: (key, value) => shell.store.set(key, value) },
    runtimes: services.runtimes,
    answers: services.answers,
    meeting: {
      lines: () => transcript.history,
      partialLines: () => {
        const { liveTranscripts, realtimeTranscript } = transcript.view;
        const lanes = [liveTranscripts.speaker, liveTranscripts.mic].filter((text) => text.trim() !== "");
        if (lanes.length > 0) return lanes;
        return realtimeTranscript.trim() === "" ? [] : [realtimeTranscript];
      },
      settleState: () => ({
        finals: transcript.history.length,
        partial: `${transcript.view.liveTranscripts.mic}${transcript.view.liveTranscripts.speaker}`,
        lastPartialAt: transcript.view.recentPartials.at(-1)?.at ?? null,
        readiness: meeting.speechReadiness(),
      }),
    },
    windowEvent: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
    notify: {
      error: (title, description) =>
        void shell.toaster.showError(title, description).catch((e: unknown) => warn("[Chat] notice failed", e)),
      warning: (title, description) =>
        void shell.toaster
          .show(title, description, { variant: "warning" })
          .catch((e: unknown) => warn("[Chat] notice failed", e)),
    },
    profile: () => profile,
  });

  const runAction = (id: QuickActionId) => {
    if (!chat.quickAction(id)) shortcutLog(shell, `${id} shortcut did nothing (not offered now or the queue is full)`);
  };
  const clearChat = () => {
    if (chat.view().meetingRunning) {
      shortcutLog(shell, `${clearChatAction} shortcut ignored — meeting in progress`);
      return;
    }
    window.dispatchEvent(new CustomEvent(clearGeneralChatEvent));
  };

  const attach = () => {
    const stops: (() => void)[] = [];
    const onWindow = (name: string, handler: (event: Event) => void, capture = false) => {
      window.addEventListener(name, handler, capture);
      stops.push(() => window.removeEventListener(name, handler, capture));
    };

    // The meeting's session: the card id while capturing.
    const follow = () => {
      const capturing = meeting.controller.view().capturing;
      const id = capturing ? meeting.controller.card?.id : undefined;
      chat.setMeeting(id === undefined || id === "" ? null : { id, resume: meeting.controller.resumeCard === id });
      chat.transcriptChanged();
    };
    stops.push(meeting.controller.subscribe(follow));
    follow();
    chat.start();

    // Shortcuts: global ones from the back end, and the same keys while this window has the
    // keyboard, caught before other handlers.
    const handlers = shortcutHandlers(shell);
    for (const id of quickActionIds) stops.push(handlers.registerCustom(id, () => runAction(id)));
    stops.push(handlers.registerCustom(clearChatAction, clearChat));
    let bindings = activeBindings(readShortcutConfig(shell.store.get(shortcutsKey)), [
      ...quickActionIds,
      clearChatAction,
    ]);
    const reload = () => {
      bindings = activeBindings(readShortcutConfig(shell.store.get(shortcutsKey)), [
        ...quickActionIds,
        clearChatAction,
      ]);
    };
    stops.push(shell.bridge.subscribe(shortcutsUpdatedEvent, reload));
    onWindow("storage", reload);
    onWindow("focus", reload);
    onWindow(
      "keydown",
      (event) => {
        const e = event as KeyboardEvent;
        if (e.repeat) return;
        const hit = bindings.find((b) => matchesKey(e, b.key));
        if (hit === undefined) return;
        e.preventDefault();
        e.stopPropagation();
        if (hit.actionId === clearChatAction) clearChat();
        else if (isQuickActionId(hit.actionId)) runAction(hit.actionId);
      },
      true,
    );

    onWindow(clearGeneralChatEvent, () => chat.clearGeneral());
    onWindow(setTabEvent, (event) => {
      const tab = tabOf((event as CustomEvent).detail);
      if (tab !== undefined) chat.selectTab(tab);
    });
    stops.push(shell.dbUser.subscribe((userId) => chat.userChanged(userId)));
    return () => {
      for (const stop of stops.splice(0)) stop();
    };
  };

  return {
    chat,
    setProfile: (next) => {
      profile = next;
    },
    attach,
  };
}

// The assist panel under the bar: the Chat tab (messages, quick actions, composer, or the
// shortcuts card while the chat is empty), during a meeting and briefly after it the
// Transcript tab, and while Lumivar is on the Lumivar tab. Leaving the Lumivar tab, however
// it is left, first hides the browser's page and only then shows the next tab.
import { useCallback, useEffect, useId, useRef, useState, useSyncExternalStore } from "react";
import { LumivarPanel, openLumivarEvent, useLumivarEnabled, useShownUntilPageHidden } from "../lumivar";
import type { SpeakerNames } from "../meeting/presentation";
import { useEvent } from "../shell/ShellContext";
import type { ChatController, ChatTab, ChatView } from "./chat-controller";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { QuickActionBar } from "./QuickActionBar";
import type { AnswerView } from "./services";
import { ShortcutsCard } from "./ShortcutsCard";
import { TranscriptTab, type TranscriptSource } from "./TranscriptTab";
import { revealChatEvent, setTabEvent, tabOf } from "./window-chat";
import "./assist-chat.css";

type PanelTab = ChatTab | "lumivar";

const tabLabels: Record<PanelTab, string> = { chat: "Chat", transcript: "Transcript", lumivar: "Lumivar" };

// Whether the Lumivar tab is open. It lies over the chat's own tab, which meeting changes
// keep moving underneath; Lumivar itself opens it (a send, a sign-in); a request starting, a
// walkthrough step naming another tab, signing out and switching Lumivar off all leave it.
function useLumivarTab(): [boolean, (open: boolean) => void, boolean] {
  const enabled = useLumivarEnabled();
  const [open, setOpen] = useState(false);
  // Switching Lumivar off closes the tab for good: it stays closed when switched on again.
  const [wasEnabled, setWasEnabled] = useState(enabled);
  if (wasEnabled !== enabled) {
    setWasEnabled(enabled);
    if (!enabled) setOpen(false);
  }
  useEffect(() => {
    const leave = () => setOpen(false);
    const onTab = (event: Event) => {
      if (tabOf((event as CustomEvent).detail) !== undefined) setOpen(false);
    };
    const show = () => setOpen(true);
    window.addEventListener(revealChatEvent, leave);
    window.addEventListener(setTabEvent, onTab);
    window.addEventListener(openLumivarEvent, show);
    return () => {
      window.removeEventListener(revealChatEvent, leave);
      window.removeEventListener(setTabEvent, onTab);
      window.removeEventListener(openLumivarEvent, show);
    };
  }, []);
  useEvent("auth:logged_out", () => setOpen(false));
  return [enabled && open, setOpen, enabled];
}

// Whether the user put the focus or a selection somewhere on purpose.
function focusedElsewhere(box: HTMLElement | null): boolean {
  if ((window.getSelection()?.toString() ?? "") !== "") return true;
  const active = document.activeElement as HTMLElement | null;
  if (active === null || active === box || active === document.body) return false;
  return active.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(active.tagName);
}

export function PanelView({
  chat,
  transcript,
  names,
  Answer,
}: {
  chat: ChatController;
  transcript: TranscriptSource;
  names: SpeakerNames;
  Answer: AnswerView;
}) {
  const view = useSyncExternalStore(
    (listener) => chat.subscribe(listener),
    () => chat.view(),
  );
  const box = useRef<HTMLTextAreaElement>(null);
  const ids = useId();
  const onAnswerEnded = useCallback(() => {
    if (!focusedElsewhere(box.current)) box.current?.focus();
  }, []);
  const [lumivarOpen, setLumivarOpen, lumivarOn] = useLumivarTab();
  const lumivarShown = useShownUntilPageHidden(lumivarOpen);
  // While the page is being hidden the tab stays, even when Lumivar was just switched off.
  const lumivarListed = lumivarOn || lumivarShown;
  const chatTab: ChatTab = view.transcriptTab ? view.tab : "chat";
  const tab: PanelTab = lumivarShown ? "lumivar" : chatTab;
  const content =
    tab === "lumivar" ? (
      <LumivarPanel />
    ) : tab === "transcript" ? (
      <TranscriptTab chat={chat} view={view} source={transcript} names={names} Answer={Answer} />
    ) : (
      <ChatTabView chat={chat} view={view} Answer={Answer} box={box} onAnswerEnded={onAnswerEnded} />
    );
  if (!view.transcriptTab && !lumivarListed)
    return (
      <div className="bv-assist" id="assist-card">
        {content}
      </div>
    );
  const tabs: PanelTab[] = [
    "chat",
    ...(view.transcriptTab ? (["transcript"] as const) : []),
    ...(lumivarListed ? (["lumivar"] as const) : []),
  ];
  const select = (id: PanelTab) => {
    setLumivarOpen(id === "lumivar");
    if (id !== "lumivar") chat.selectTab(id);
  };
  return (
    <div className="bv-assist" id="assist-card">
      <div className="bv-assist__tabs" role="tablist" aria-label="Assist panel" data-tour="ops-tabs">
        {tabs.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`${ids}-${id}`}
            className="bv-assist__tab"
            aria-selected={tab === id}
            aria-controls={`${ids}-panel`}
            onClick={() => select(id)}
          >
            {tabLabels[id]}
          </button>
        ))}
      </div>
      <div className="bv-assist__panel" role="tabpanel" id={`${ids}-panel`} aria-labelledby={`${ids}-${tab}`}>
        {content}
      </div>
    </div>
  );
}

function ChatTabView({
  chat,
  view,
  Answer,
  box,
  onAnswerEnded,
}: {
  chat: ChatController;
  view: ChatView;
  Answer: AnswerView;
  box: React.RefObject<HTMLTextAreaElement | null>;
  onAnswerEnded: () => void;
}) {
  const empty = view.messages.length === 0 && !view.busy;
  return (
    <div className="bv-chat">
      {empty ? (
        <div className="bv-chat__empty">
          <QuickActionBar chat={chat} view={view} />
          <ShortcutsCard />
        </div>
      ) : (
        <MessageList chat={chat} view={view} Answer={Answer} onAnswerEnded={onAnswerEnded} />
      )}
      {view.chatError !== null && (
        <p className="bv-chat__notice" role="alert">
          {view.chatError}
        </p>
      )}
      {!empty && <QuickActionBar chat={chat} view={view} />}
      <Composer chat={chat} view={view} boxRef={box} />
    </div>
  );
}

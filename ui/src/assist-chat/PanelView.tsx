// The assist panel under the bar: the Chat tab (messages, quick actions, composer, or the
// shortcuts card while the chat is empty) and, during a meeting and briefly after it, the
// Transcript tab.
import { useCallback, useId, useRef, useSyncExternalStore } from "react";
import type { SpeakerNames } from "../meeting/presentation";
import type { ChatController, ChatTab, ChatView } from "./chat-controller";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { QuickActionBar } from "./QuickActionBar";
import type { AnswerView } from "./services";
import { ShortcutsCard } from "./ShortcutsCard";
import { TranscriptTab, type TranscriptSource } from "./TranscriptTab";
import "./assist-chat.css";

const tabs: { id: ChatTab; label: string }[] = [
  { id: "chat", label: "Chat" },
  { id: "transcript", label: "Transcript" },
];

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
  const tab: ChatTab = view.transcriptTab ? view.tab : "chat";
  const content =
    tab === "transcript" ? (
      <TranscriptTab chat={chat} view={view} source={transcript} names={names} Answer={Answer} />
    ) : (
      <ChatTabView chat={chat} view={view} Answer={Answer} box={box} onAnswerEnded={onAnswerEnded} />
    );
  if (!view.transcriptTab) return <div className="bv-assist">{content}</div>;
  return (
    <div className="bv-assist">
      <div className="bv-assist__tabs" role="tablist" aria-label="Assist panel">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`${ids}-${t.id}`}
            className="bv-assist__tab"
            aria-selected={tab === t.id}
            aria-controls={`${ids}-panel`}
            onClick={() => chat.selectTab(t.id)}
          >
            {t.label}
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

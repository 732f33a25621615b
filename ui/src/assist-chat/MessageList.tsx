// The chat's messages: questions (with the screen they were sent with) and answers rendered
// as markdown, copy actions, a failed answer's retry, and the wait before the first words.
// A new question is scrolled to a fifth of the height; while its answer streams, the
// answer's start (or its block to say) is kept in view until the user scrolls themselves.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { fenceSpeakable } from "./answer-shaping";
import type { ChatController, ChatView } from "./chat-controller";
import { CopyButton } from "./CopyButton";
import { ArrowDownIcon, RetryIcon } from "./icons";
import { isSpeakableAction } from "./quick-actions";
import { queueFullText } from "./send-limits";
import type { AnswerView } from "./services";
import type { ChatMessage } from "./types";
import { distanceFromBottom, easeInOut, latestMessageAwayPx, questionScrollTop, scrollDurationMs } from "./scrolling";

export const searchingText = "Searching the web for current sources…";
const navigationKeys = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

// How far down a scrolling list's content an element inside it starts.
const topWithin = (list: HTMLElement, child: HTMLElement) =>
  child.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;

// The eased scroll of an element: a new one, or the user's own scrolling, cancels the
// running one.
function useEasedScroll(list: React.RefObject<HTMLElement | null>) {
  const frame = useRef(0);
  const running = useRef(false);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return useMemo(
    () => ({
      running: () => running.current,
      cancel: () => {
        cancelAnimationFrame(frame.current);
        running.current = false;
      },
      to: (top: number) => {
        const el = list.current;
        if (el === null) return;
        cancelAnimationFrame(frame.current);
        const from = el.scrollTop;
        const distance = top - from;
        running.current = Math.abs(distance) >= 1;
        if (!running.current) return;
        const duration = scrollDurationMs(distance);
        const start = performance.now();
        const step = (now: number) => {
          const t = Math.min(1, (now - start) / duration);
          el.scrollTop = from + distance * easeInOut(t);
          if (t < 1) frame.current = requestAnimationFrame(step);
          else running.current = false;
        };
        frame.current = requestAnimationFrame(step);
      },
    }),
    [list],
  );
}

export function MessageList({
  chat,
  view,
  Answer,
  onAnswerEnded,
}: {
  chat: ChatController;
  view: ChatView;
  Answer: AnswerView;
  onAnswerEnded: () => void;
}) {
  const list = useRef<HTMLOListElement>(null);
  const scroll = useEasedScroll(list);
  const following = useRef(false);
  const [away, setAway] = useState(false);
  const lastQuestion = [...view.messages].reverse().find((m) => m.role === "user")?.id;

  // A new question: bring it to a fifth of the height and follow its answer. Only the
  // question's arrival moves the view; the answer's growth is followed below.
  const seenQuestion = useRef<string | undefined>(undefined);
  useLayoutEffect(() => {
    if (lastQuestion === seenQuestion.current) return;
    seenQuestion.current = lastQuestion;
    const el = list.current;
    if (el === null || lastQuestion === undefined || !view.busy) return;
    const item = el.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(lastQuestion)}"]`);
    if (item === null) return;
    following.current = true;
    scroll.to(questionScrollTop(topWithin(el, item), el.clientHeight));
  });

  // While the answer streams, its start (or the block to say, once it has come) stays in view.
  useLayoutEffect(() => {
    const el = list.current;
    if (el === null || !following.current || scroll.running() || view.pendingAssistantId === undefined) return;
    const answer = el.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(view.pendingAssistantId)}"]`);
    if (answer === null) return;
    const anchor = isSpeakableAction(view.pendingActionId) ? answer.querySelector<HTMLElement>("figure, pre") : answer;
    if (anchor === null) return;
    const top = topWithin(el, anchor);
    if (top < el.scrollTop || top > el.scrollTop + el.clientHeight - 24) el.scrollTop = Math.max(0, top - 8);
  });

  // The end of an answer gives the composer the focus back.
  const busy = useRef(view.busy);
  useEffect(() => {
    if (busy.current && !view.busy) {
      following.current = false;
      onAnswerEnded();
    }
    busy.current = view.busy;
  }, [view.busy, onAnswerEnded]);

  const stopFollowing = () => {
    following.current = false;
    scroll.cancel();
  };
  const onScroll = () => {
    const el = list.current;
    if (el !== null) setAway(distanceFromBottom(el) > latestMessageAwayPx);
  };

  return (
    <div className="bv-chat__scroller">
      <ol
        ref={list}
        className="bv-chat__messages"
        aria-label="Chat messages"
        onScroll={onScroll}
        onWheel={stopFollowing}
        onTouchStart={stopFollowing}
        onPointerDown={stopFollowing}
        onKeyDown={(e) => {
          if (navigationKeys.has(e.key)) stopFollowing();
        }}
      >
        {view.messages.map((message) => (
          <Message key={message.id} chat={chat} view={view} message={message} Answer={Answer} />
        ))}
        {view.busy && !view.streaming && (
          <li className="bv-chat__message bv-chat__message--assistant bv-chat__waiting" aria-live="polite">
            {view.webSearching ? (
              <span>{searchingText}</span>
            ) : (
              <span className="bv-spinner bv-chat__spinner" role="status" aria-label="Generating the answer" />
            )}
          </li>
        )}
      </ol>
      {away && (
        <button
          type="button"
          className="bv-chat__jump"
          onClick={() => {
            const el = list.current;
            if (el !== null) scroll.to(el.scrollHeight - el.clientHeight);
          }}
        >
          <ArrowDownIcon />
          Scroll to latest message
        </button>
      )}
    </div>
  );
}

function Message({
  chat,
  view,
  message,
  Answer,
}: {
  chat: ChatController;
  view: ChatView;
  message: ChatMessage;
  Answer: AnswerView;
}) {
  if (message.role === "user") {
    const screen = chat.screenshot(message.id);
    return (
      <li className="bv-chat__message bv-chat__message--user" data-message-id={message.id}>
        <div className="bv-chat__bubble">
          {screen !== undefined && (
            <img className="bv-chat__screen-shot" src={`data:image/webp;base64,${screen}`} alt="The screen sent" />
          )}
          <p className="bv-chat__question">{message.content}</p>
        </div>
        <div className="bv-chat__tools">
          <CopyButton text={message.content} label="Copy question" />
        </div>
      </li>
    );
  }
  if (message.error === true) {
    return (
      <li className="bv-chat__message bv-chat__message--assistant bv-chat__message--error" data-message-id={message.id}>
        <p className="bv-chat__error" role="alert">
          {message.content}
        </p>
        {message.retryable === true && (
          <button
            type="button"
            className="bv-chat__tool"
            aria-label={view.queue.full ? `Retry unavailable: ${queueFullText}` : "Retry AI request"}
            title={view.queue.full ? queueFullText : "Retry AI request"}
            disabled={view.queue.full}
            onClick={() => chat.retry(message.id)}
          >
            <RetryIcon />
            <span>Retry</span>
          </button>
        )}
      </li>
    );
  }
  const speakable = isSpeakableAction(message.actionId);
  const streaming = message.id === view.pendingAssistantId;
  return (
    <li className="bv-chat__message bv-chat__message--assistant" data-message-id={message.id}>
      <div className="bv-chat__answer">
        <Answer text={speakable ? fenceSpeakable(message.content) : message.content} speakable={speakable} />
      </div>
      {!streaming && (
        <div className="bv-chat__tools">
          <CopyButton text={message.content} label="Copy AI response" />
        </div>
      )}
    </li>
  );
}

// The chat's composer: a text box that grows to 80 px, the "Use screen" toggle, the mode
// selector and the send button, which sends, queues or stops depending on the chat's state
// and says why when sending is not possible.
import { useEffect, useLayoutEffect } from "react";
import { useShell } from "../shell/ShellContext";
import { shortcutHandlers } from "../shortcuts";
import type { ChatController, ChatView } from "./chat-controller";
import { ScreenIcon, SendIcon, StopIcon } from "./icons";
import { ModeSelector } from "./ModeSelector";
import { sendBlock, sendButton, wordLimitTip } from "./send-limits";
import { focusComposerEvent } from "./window-chat";

export const composerLabel = "Ask about your screen or conversation, or use the assist shortcut";
const maxBoxHeight = 80;

export function Composer({
  chat,
  view,
  boxRef,
}: {
  chat: ChatController;
  view: ChatView;
  boxRef: React.RefObject<HTMLTextAreaElement | null>;
}) {
  const shell = useShell();
  const hasText = view.input.trim() !== "";
  const block = hasText ? sendBlock(view.input, view.queue.full) : undefined;
  const button = sendButton(view.busy, hasText);
  const overLimit = block?.tip === wordLimitTip;

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (box === null) return;
    box.style.height = "auto";
    box.style.height = `${Math.min(box.scrollHeight, maxBoxHeight)}px`;
  }, [boxRef, view.input]);

  // "focus-chat-composer" and the focus shortcut bring the composer forward.
  useEffect(() => {
    const onFocus = () => {
      chat.selectTab("chat");
      boxRef.current?.focus();
    };
    window.addEventListener(focusComposerEvent, onFocus);
    const unregister = shortcutHandlers(shell).registerFocusInput(onFocus);
    return () => {
      window.removeEventListener(focusComposerEvent, onFocus);
      unregister();
    };
  }, [boxRef, chat, shell]);

  const submit = () => {
    if (button.stops) chat.stop();
    else chat.sendTyped();
  };

  return (
    <div className="bv-chat__composer">
      {overLimit && (
        <p className="bv-chat__limit" role="status">
          {wordLimitTip}
        </p>
      )}
      <textarea
        ref={boxRef}
        className="bv-chat__box"
        data-tour="ops-chat-input"
        rows={1}
        aria-label={composerLabel}
        placeholder={composerLabel}
        value={view.input}
        onChange={(e) => chat.setInput(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
          e.preventDefault();
          chat.enter();
        }}
      />
      <div className="bv-chat__controls">
        <button
          type="button"
          className="bv-chat__tool bv-chat__screen"
          data-tour="ops-attach-screenshot"
          aria-pressed={view.useScreen}
          onClick={() => chat.toggleUseScreen()}
        >
          <ScreenIcon />
          <span>Use screen</span>
        </button>
        <ModeSelector />
        <span className="bv-chat__spacer" />
        <button
          type="button"
          className={`bv-button bv-chat__send${button.stops ? " bv-chat__send--stop" : " bv-button--primary"}`}
          aria-label={block?.label ?? button.label}
          title={block?.tip}
          disabled={block !== undefined || (!hasText && !view.busy)}
          onClick={submit}
        >
          {button.stops ? <StopIcon /> : <SendIcon />}
          <span>{button.text}</span>
        </button>
      </div>
    </div>
  );
}

// The answer panel under the search box: the question as a bubble, the answer as
// formatted text, the progress line, "No answer." or the error, and the related meetings.
// Escape, "Close" or a press outside the panel (and outside the search box, where a
// follow-up is typed) closes it; "Expand" / "Restore" switch its size.
import dayjs from "dayjs";
import { useEffect, useRef, useState } from "react";
import type { RefObject } from "react";
import { createPortal } from "react-dom";
import { AnswerMarkdown } from "../answer";
import { displayTitle } from "../titlebar/meeting-search";
import { copyAllText } from "./answer-text";
import type { AskView } from "./controller";
import { searchingText } from "./controller";
import "./ask-me.css";

export const noAnswerText = "No answer.";
export const copiedDisplayMs = 2000;

export interface AskPanelProps {
  view: AskView;
  onClose: () => void;
  onToggleExpanded: () => void;
  onOpenMeeting: (conversationId: string) => void;
  // Presses inside this element do not close the panel.
  keepOpenWithin?: RefObject<HTMLElement | null>;
}

function CopyAll({ question, answer }: { question: string; answer: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedDisplayMs);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    navigator.clipboard.writeText(copyAllText(question, answer)).then(
      () => setCopied(true),
      (e: unknown) => console.warn("[Search] copying the answer failed:", e),
    );
  };
  return (
    <button type="button" className="bv-ask__action" disabled={answer === ""} onClick={copy}>
      {copied ? "Copied" : "Copy All"}
    </button>
  );
}

export function AskPanel(props: AskPanelProps) {
  const { view, onClose, keepOpenWithin } = props;
  const panel = useRef<HTMLElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (panel.current?.contains(target) || keepOpenWithin?.current?.contains(target)) return;
      onClose();
    };
    window.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer);
    };
  }, [onClose, keepOpenWithin]);

  const showProgress = view.busy && (view.progress !== null || view.answer === "");
  const noAnswer = !view.busy && view.error === null && view.answer === "";

  return createPortal(
    <>
      <div className="bv-ask-backdrop" aria-hidden="true" />
      <section
        ref={panel}
        className={view.expanded ? "bv-ask bv-ask--expanded" : "bv-ask"}
        role="dialog"
        aria-label="Ask Me"
        aria-busy={view.busy}
      >
        <header className="bv-ask__bar">
          <span className="bv-ask__title">Ask Me</span>
          <CopyAll question={view.question} answer={view.answer} />
          <button type="button" className="bv-ask__action" onClick={props.onToggleExpanded}>
            {view.expanded ? "Restore" : "Expand"}
          </button>
          <button type="button" className="bv-ask__action" onClick={onClose}>
            Close
          </button>
        </header>
        <div className="bv-ask__body">
          <p className="bv-ask__question">{view.question}</p>
          {view.answer !== "" && <AnswerMarkdown text={view.answer} />}
          {showProgress && (
            <p className="bv-ask__progress" role="status">
              <span className="bv-ask__spinner" aria-hidden="true" />
              {view.progress ?? searchingText}
            </p>
          )}
          {noAnswer && <p className="bv-ask__empty">{noAnswerText}</p>}
          {view.error !== null && (
            <p className="bv-ask__error" role="alert">
              {view.error}
            </p>
          )}
          {view.sources.length > 0 && (
            <section className="bv-ask__related" aria-label="Related meetings">
              <h3 className="bv-ask__related-heading">Related meetings</h3>
              <ul>
                {view.sources.map((s) => (
                  <li key={s.conversationId}>
                    <button
                      type="button"
                      className="bv-ask__meeting"
                      onClick={() => props.onOpenMeeting(s.conversationId)}
                    >
                      <span className="bv-ask__meeting-title">{displayTitle(s.title)}</span>
                      {s.updatedAt > 0 && (
                        <span className="bv-ask__meeting-date">{dayjs(s.updatedAt).format("dddd, D MMMM")}</span>
                      )}
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>
      </section>
    </>,
    document.body,
  );
}

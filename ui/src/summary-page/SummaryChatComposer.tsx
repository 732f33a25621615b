// The summary page's floating "Ask AI" composer: the question box, three chips that ask
// at once, and a list of suggested and recently asked questions.
import type { KeyboardEvent } from "react";
import type { StoredMessage } from "../summary/card";
import { recentQuestions } from "./summary-chat";

const chips = ["List every decision", "Draft the follow-up email", "What are my action items?"];
const suggestions = [
  "What were the key decisions?",
  "What action items and owners were identified?",
  "What questions remain unresolved?",
  "What risks or blockers should I follow up on?",
  "What are the most important next steps?",
  "Draft a concise follow-up for the participants.",
];

function QuestionList({ questions, onAsk }: { questions: readonly string[]; onAsk: (question: string) => void }) {
  return (
    <ul className="bv-sp-composer__list">
      {questions.map((q) => (
        <li key={q}>
          <button type="button" className="bv-sp-composer__suggestion" onClick={() => onAsk(q)}>
            {q}
          </button>
        </li>
      ))}
    </ul>
  );
}

export interface ComposerProps {
  input: string;
  onInput: (text: string) => void;
  popoverOpen: boolean;
  onPopover: (open: boolean) => void;
  busy: boolean;
  messages: readonly StoredMessage[];
  onAsk: (question: string) => void;
}

export function SummaryChatComposer(props: ComposerProps) {
  const { input, onInput, popoverOpen, onPopover, busy, messages, onAsk } = props;
  const recent = recentQuestions(messages);
  const ask = (question: string) => {
    if (question.trim() === "") return;
    onPopover(false);
    onAsk(question);
  };
  const send = () => {
    if (input.trim() === "") return;
    ask(input);
    onInput("");
  };
  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    } else if (event.key === "Escape" && popoverOpen) {
      onPopover(false);
    }
  };

  return (
    <div className="bv-sp-composer">
      {popoverOpen && (
        <div className="bv-sp-composer__popover" role="dialog" aria-label="Suggested questions">
          <QuestionList questions={suggestions} onAsk={ask} />
          {recent.length > 0 && (
            <>
              <p className="bv-sp-composer__heading">Recent questions</p>
              <QuestionList questions={recent} onAsk={ask} />
            </>
          )}
        </div>
      )}
      <div className="bv-sp-composer__chips">
        {chips.map((chip) => (
          <button key={chip} type="button" className="bv-sp-composer__chip" onClick={() => ask(chip)}>
            {chip}
          </button>
        ))}
      </div>
      <div className="bv-sp-composer__row">
        <button
          type="button"
          className="bv-button bv-button--ghost bv-sp-small"
          aria-expanded={popoverOpen}
          onClick={() => onPopover(!popoverOpen)}
        >
          Suggestions
        </button>
        <textarea
          className="bv-sp-composer__input"
          rows={1}
          value={input}
          placeholder="Ask about this meeting: decisions, owners, follow-ups…"
          aria-label="Ask about this meeting: decisions, owners, follow-ups…"
          onChange={(event) => onInput(event.target.value)}
          onKeyDown={keyDown}
        />
        <button
          type="button"
          className="bv-button bv-button--primary bv-sp-small"
          disabled={input.trim() === ""}
          onClick={send}
        >
          {busy && <span className="bv-spinner" aria-hidden="true" />}
          Ask
        </button>
      </div>
    </div>
  );
}

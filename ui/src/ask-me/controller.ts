// The answer panel's state: asking a question (once while it is being answered; a new
// one aborts the previous), the answer as it arrives through the paced display, the
// progress label, the error, the related meetings, and the previous exchange that a
// follow-up refers to. Closing aborts the running answer and drops it silently.
import type { AnswerDeps } from "../answer";
import { runPacedDisplay } from "../answer";
import type { MeetingSource } from "./agent-types";
import { askAcrossMeetings } from "./ask";
import { withoutSources } from "./answer-text";
import { errorMessage } from "../answer";
import type { Exchange } from "./follow-up";
import { withPreviousExchange } from "./follow-up";
import type { Clock } from "./system-prompt";
import { localClock } from "./system-prompt";

export const maxQuestionChars = 6000;
export const searchingText = "Searching your meetings…";
export const failedText = "Something went wrong.";

export interface AskView {
  open: boolean;
  expanded: boolean;
  question: string;
  // Cleaned, without a trailing sources section.
  answer: string;
  busy: boolean;
  // The running tool's label, or null.
  progress: string | null;
  error: string | null;
  sources: MeetingSource[];
}

export const closedView: AskView = {
  open: false,
  expanded: false,
  question: "",
  answer: "",
  busy: false,
  progress: null,
  error: null,
  sources: [],
};

export interface AskMeDeps {
  answer: AnswerDeps;
  onChange: (view: AskView) => void;
  clock?: () => Clock;
}

export interface AskMe {
  ask: (text: string) => void;
  close: () => void;
  toggleExpanded: () => void;
  view: () => AskView;
  dispose: () => void;
}

export function createAskMe(deps: AskMeDeps): AskMe {
  let view = closedView;
  let running: AbortController | undefined;
  let serial = 0;
  let previous: Exchange | null = null;

  const set = (next: AskView) => {
    view = next;
    deps.onChange(view);
  };
  const stop = () => {
    serial++;
    running?.abort();
    running = undefined;
  };

  function ask(text: string) {
    const question = text.trim().slice(0, maxQuestionChars);
    if (question === "" || (view.busy && question === view.question)) return;
    stop();
    const controller = new AbortController();
    running = controller;
    const id = serial;
    const mine = () => id === serial;
    set({ ...closedView, open: true, expanded: view.open && view.expanded, question, busy: true });

    const prompt = withPreviousExchange(question, previous);
    const source = askAcrossMeetings(deps.answer, {
      prompt,
      signal: controller.signal,
      clock: deps.clock?.() ?? localClock(deps.answer.now()),
      onProgress: (progress) => mine() && set({ ...view, progress }),
      onSources: (sources) => mine() && set({ ...view, sources }),
    });
    const finish = (error: string | null) => {
      running = undefined;
      set({ ...view, busy: false, progress: null, error });
    };
    runPacedDisplay(deps.answer, {
      question: { userMessage: prompt, signal: controller.signal },
      assistantMessageId: "ask-me",
      show: (cleaned) => mine() && set({ ...view, answer: withoutSources(cleaned) }),
      flags: { streamStarted: false },
      isCurrent: mine,
      source,
    }).then(
      () => {
        if (!mine()) return;
        finish(null);
        if (view.answer !== "") previous = { question, answer: view.answer };
      },
      (error: unknown) => {
        if (!mine()) return;
        console.warn("[Search] asking across meetings failed:", error);
        // Once some of the answer shows, it stays as it is.
        finish(view.answer === "" ? errorMessage(error) || failedText : null);
      },
    );
  }

  return {
    ask,
    close() {
      stop();
      set(closedView);
    },
    toggleExpanded() {
      if (view.open) set({ ...view, expanded: !view.expanded });
    },
    view: () => view,
    dispose: stop,
  };
}

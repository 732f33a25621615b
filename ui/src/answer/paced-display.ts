// The paced display of a streamed answer. Pieces are collected into one text; the first
// piece with a visible character is shown at once, later ones schedule a repaint at most
// every 50 ms, aligned to an animation frame, so a long answer is not re-rendered per piece.
// Every repaint cleans the whole text and shows it only when the result changed.
//
// States: waiting for the first visible piece → streaming (at most one repaint pending) →
// ended (pending repaint dropped, one final repaint). A cancelled or superseded run shows
// nothing more: neither repaints nor the final one.
import { askWithGuardrails } from "./guardrails";
import { cleanAnswer } from "./clean-answer";
import { removeCitations } from "./citations";
import type { AnswerDeps, Question, StreamMetadata, StreamResult, WebSearch } from "./types";

export const repaintIntervalMs = 50;

// A producer that reports metadata gets the run's handler, which also calls the question's.
export type AnswerSource = AsyncIterable<string> | ((onMetadata: (m: StreamMetadata) => void) => AsyncIterable<string>);

export interface PacedRun {
  question: Question;
  assistantMessageId: string;
  // Receives the cleaned text whenever it differs from what was shown; the caller puts it
  // into the assistant message `assistantMessageId` (appending the message when needed).
  show: (text: string) => void;
  flags: { streamStarted: boolean };
  // False once a newer request took over.
  isCurrent: () => boolean;
  // Pieces from another producer; without one the question is asked with guardrails.
  source?: AnswerSource;
  // When the user asked (deps.now() time), for the latency line; the run's start otherwise.
  clickTime?: number;
  onWebSearch?: (w: WebSearch) => void;
}

interface Pending {
  timer: unknown;
}

export async function runPacedDisplay(deps: AnswerDeps, run: PacedRun): Promise<StreamResult> {
  const { question, show, flags, isCurrent } = run;
  const clickTime = run.clickTime ?? deps.now();
  const result: StreamResult = { text: "" };
  let usedWebSearch = false;

  const onMetadata = (m: StreamMetadata) => {
    if (m.relevance !== undefined) result.relevance = m.relevance;
    if (m.finish_reason !== undefined) result.finishReason = m.finish_reason;
    if (m.response_context !== undefined) result.responseContext = m.response_context;
    if (m.web_search !== undefined) {
      result.webSearch = m.web_search;
      usedWebSearch = true;
      run.onWebSearch?.(m.web_search);
    }
    question.onMetadata?.(m);
  };

  let text = "";
  let shown = "";
  let lastRepaint = 0;
  let latencyLogged = false;
  let pending: Pending | undefined;
  const stopped = () => question.signal?.aborted === true || !isCurrent();

  const repaint = () => {
    lastRepaint = deps.now();
    if (stopped()) return;
    const cleaned = cleanAnswer(usedWebSearch ? removeCitations(text) : text);
    if (!latencyLogged && /[\p{L}\p{N}]/u.test(cleaned)) {
      latencyLogged = true;
      deps.devLog(`[Latency] click_to_first_text ms=${Math.round(deps.now() - clickTime)}`);
    }
    if (cleaned === shown) return;
    shown = cleaned;
    show(cleaned);
  };

  const schedule = () => {
    if (pending !== undefined) return;
    const mine: Pending = { timer: undefined };
    pending = mine;
    const onFrame = () => {
      if (pending !== mine) return;
      pending = undefined;
      repaint();
    };
    const wait = repaintIntervalMs - (deps.now() - lastRepaint);
    if (wait <= 0) {
      deps.requestFrame(onFrame);
      return;
    }
    mine.timer = deps.setTimer(() => {
      mine.timer = undefined;
      if (pending === mine) deps.requestFrame(onFrame);
    }, wait);
  };

  const dropPending = () => {
    if (pending?.timer !== undefined) deps.clearTimer(pending.timer);
    pending = undefined;
  };

  const source =
    run.source === undefined
      ? askWithGuardrails(deps, { ...question, onMetadata })
      : typeof run.source === "function"
        ? run.source(onMetadata)
        : run.source;

  let started = false;
  try {
    for await (const piece of source) {
      text += piece;
      if (started) schedule();
      else if (/\S/.test(piece)) {
        started = true;
        flags.streamStarted = true;
        repaint();
      }
    }
  } finally {
    dropPending();
  }
  result.text = text;
  repaint();
  return result;
}

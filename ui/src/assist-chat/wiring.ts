// The chat's answering services in a window: the Meeting Pi runtimes and the chat stream
// with its paced display, clean-up and failure texts, bound to the window's shell, and the
// view that renders an answer.
import {
  AnswerMarkdown,
  answerDeps,
  askWithGuardrails,
  cleanAnswer,
  failureText,
  isResponseContext,
  reportAnswerFailure,
  runPacedDisplay,
} from "../answer";
import { createPiRuntimes, meetingPiDeps } from "../meeting-pi";
import type { Shell } from "../shell/shell";
import type { AnswerKit, AnswerView, ChatRuntimes } from "./services";

export interface ChatServices {
  runtimes: ChatRuntimes;
  answers: AnswerKit;
}

export function chatServices(shell: Shell, initialMode: { modeId: string; modePrompt: string }): ChatServices {
  const deps = answerDeps(shell);
  return {
    runtimes: createPiRuntimes(meetingPiDeps(shell), initialMode),
    answers: {
      runPacedDisplay: (run) => runPacedDisplay(deps, run),
      ask: (question) => askWithGuardrails(deps, question),
      cleanAnswer,
      failureText,
      reportFailure: (error, action, meetingRunning) => reportAnswerFailure(deps, error, action, meetingRunning),
      isResponseContext,
    },
  };
}

export const AnswerText: AnswerView = AnswerMarkdown;

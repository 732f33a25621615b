// The client's services in a window of the app, built from the window's shell.
import type { Shell } from "../shell/shell";
import { problemLine, windowServices } from "../shell/window-services";
import { outputLanguageKey } from "../state/languages";
import type { AnswerDeps } from "./types";

export function answerDeps(shell: Shell): AnswerDeps {
  const devLog = (line: string) => {
    if (!shell.desktop) return;
    shell.invoke("dev_log", { line }).catch((e: unknown) => console.warn("[Answer] dev_log failed", e));
  };
  return {
    ...windowServices(shell),
    requestFrame: (cb) => void requestAnimationFrame(() => cb()),
    devLog,
    outputLanguage: () => shell.store.get(outputLanguageKey) || "en",
    report: (flow, code, fields) => devLog(problemLine(flow, code, fields)),
  };
}

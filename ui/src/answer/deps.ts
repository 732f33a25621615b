// The client's services in a window of the app, built from the window's shell.
import type { Shell } from "../shell/shell";
import { outputLanguageKey } from "../state/languages";
import type { AnswerDeps } from "./types";

export function answerDeps(shell: Shell): AnswerDeps {
  const devLog = (line: string) => {
    if (!shell.desktop) return;
    shell.invoke("dev_log", { line }).catch((e: unknown) => console.warn("[Answer] dev_log failed", e));
  };
  return {
    invoke: (cmd, args) => shell.invoke(cmd, args),
    listen: (event, handler) => shell.bridge.listen(event, (received) => handler(received.payload)),
    randomUUID: () => crypto.randomUUID(),
    now: () => Date.now(),
    setTimer: (cb, ms) => setTimeout(cb, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    requestFrame: (cb) => void requestAnimationFrame(() => cb()),
    devLog,
    outputLanguage: () => shell.store.get(outputLanguageKey) || "en",
    report: (flow, code, fields) => devLog(`[Problem] flow=${flow} code=${code} ${JSON.stringify(fields)}`),
  };
}

// The runtimes' dependencies built from the window's shell: its bridge and settings, the
// database user, and the speaker revisions the live transcript holds for the journal.
import { meetingRuntime } from "../meeting/runtime";
import type { Shell } from "../shell/shell";
import { problemLine, windowServices } from "../shell/window-services";
import { outputLanguageKey } from "../state/languages";
import type { MeetingPiDeps } from "./deps";

export function meetingPiDeps(shell: Shell): MeetingPiDeps {
  const devLog = (line: string) =>
    void shell.invoke("dev_log", { line }).catch((error: unknown) => console.warn("[MeetingPi] dev_log failed", error));
  return {
    ...windowServices(shell),
    log: (line) => {
      console.info(line);
      devLog(line);
    },
    report: (flow, code, fields) => devLog(problemLine(flow, code, fields)),
    currentUserId: () => shell.dbUser.get(),
    outputLanguage: () => shell.store.get(outputLanguageKey) ?? "en",
    // The newest revision of the line still waiting for the journal.
    speakerRevisionFor: (lineId) => meetingRuntime(shell).transcript.journalFeed.get(lineId)?.at(-1),
  };
}

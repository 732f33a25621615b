// What the meeting assistant's runtimes need from the window: the bridge, ids, a clock and
// timers, the application log and the diagnostics report, the signed-in user, the output
// language and the live meeting's waiting speaker revisions. Tests pass fakes.
import type { ProblemReport, WindowServices } from "../shell/window-services";

export interface MeetingPiDeps extends WindowServices {
  log: (line: string) => void;
  report: ProblemReport;
  // The signed-in user's database id, null when signed out.
  currentUserId: () => string | null;
  // Local storage "output_language", default "en".
  outputLanguage: () => string;
  // A waiting speaker revision of the live meeting for a transcript line.
  speakerRevisionFor: (lineId: string) => unknown;
}

// A failure worth a line in the application log and a warning in the console.
export function logFailure(deps: MeetingPiDeps, line: string, error: unknown): void {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  deps.log(`${line}: ${text}`);
  console.warn(line, error);
}

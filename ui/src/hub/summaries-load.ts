// Loading the meetings list (`db_get_conversation_summaries`) with a timing line in the
// application log. A window's first load may join a load of the same window that is still
// running; a later load (a refresh) always asks again.
import type { Invoke } from "./conversation-download";
import type { MeetingRow } from "./meeting-rows";
import { readMeetingRows } from "./meeting-rows";

// The running load of each window, keyed by the window's invoke.
const inFlight = new WeakMap<Invoke, Promise<MeetingRow[]>>();

export function timingLine(invokeMs: number, answer: unknown, count: number): string {
  const bytes = new TextEncoder().encode(JSON.stringify(answer) ?? "").length;
  return `[HubTiming] db_get_conversation_summaries invoke_ms=${Math.round(invokeMs)} payload_bytes=${bytes} conversations=${count}`;
}

export function loadMeetingRows(invoke: Invoke, now: () => number, joinRunning: boolean): Promise<MeetingRow[]> {
  const running = inFlight.get(invoke);
  if (joinRunning && running !== undefined) return running;
  const started = now();
  const load = invoke("db_get_conversation_summaries")
    .then((answer) => {
      const rows = readMeetingRows(answer);
      invoke("dev_log", { line: timingLine(now() - started, answer, rows.length) }).catch((e: unknown) =>
        console.warn("[Hub] dev_log failed", e),
      );
      return rows;
    })
    .finally(() => {
      if (inFlight.get(invoke) === load) inFlight.delete(invoke);
    });
  inFlight.set(invoke, load);
  return load;
}

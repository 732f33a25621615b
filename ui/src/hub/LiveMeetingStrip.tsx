// The strip over the hub while a meeting records: "Recording" or "Paused", the meeting clock,
// the mode, a hint while the assist bar is hidden, and "End meeting". It slides away when
// the meeting ends.
import { useEffect, useState } from "react";
import type { MeetingState } from "../meeting/meeting-clock";
import { clockText, elapsedMs } from "../meeting/presentation";
import { showsStrip } from "./live-meeting";

export const stripExitMs = 280;

function MeetingClockText({ state }: { state: MeetingState }) {
  const [now, setNow] = useState(() => Date.now());
  const paused = state.pausedAt !== null;
  useEffect(() => {
    if (paused) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [paused]);
  return (
    <span className="bv-hub-live__clock" aria-label="Meeting time">
      {clockText(elapsedMs(state, now))}
    </span>
  );
}

export function LiveMeetingStrip(props: {
  state: MeetingState;
  mode: string;
  onEnd: () => Promise<void>;
  // Where the hidden assist bar is, while it is hidden.
  barHint?: string;
}) {
  const shown = showsStrip(props.state);
  // The state the strip last showed, kept while it slides away.
  const [kept, setKept] = useState<MeetingState | null>(shown ? props.state : null);
  const [ending, setEnding] = useState<MeetingState | null>(null);
  if (shown && kept !== props.state) setKept(props.state);
  useEffect(() => {
    if (shown || kept === null) return;
    const timer = setTimeout(() => setKept(null), stripExitMs);
    return () => clearTimeout(timer);
  }, [shown, kept]);
  if (kept === null) return null;

  const state = shown ? props.state : kept;
  const paused = state.pausedAt !== null;
  // "Ending…" holds until a new state arrives.
  const isEnding = ending !== null && ending === props.state;
  const end = () => {
    const at = props.state;
    setEnding(at);
    props.onEnd().catch((e: unknown) => {
      console.warn("[Hub] request-stop-capture failed", e);
      setEnding(null);
    });
  };
  return (
    <section
      className={`bv-hub-live${shown ? "" : " bv-hub-live--leaving"}${paused ? " bv-hub-live--paused" : ""}`}
      aria-label="Live meeting"
    >
      <span className="bv-hub-live__dot" aria-hidden="true" />
      <span className="bv-hub-live__state">{paused ? "Paused" : "Recording"}</span>
      <MeetingClockText state={state} />
      <span className="bv-hub-live__mode">
        <span className="bv-hub-live__mode-label">Mode</span> {props.mode}
      </span>
      {props.barHint !== undefined && (
        <span className="bv-hub-live__hint" role="note">
          {props.barHint}
        </span>
      )}
      <button type="button" className="bv-button bv-hub-live__end" disabled={isEnding || !shown} onClick={end}>
        {isEnding ? "Ending…" : "End meeting"}
      </button>
    </section>
  );
}

// The hub's header: "Meetings" with the refresh button, today's date, what the assistant is
// doing, and on the right the mode selector, the detectability switch and the "Start
// meeting" button.
import { DetectabilitySwitch } from "../settings/DetectabilitySwitch";
import dayjs from "dayjs";
import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import { CheckIcon, RefreshIcon } from "./icons";

export type StartStatus = "meeting" | "pending" | "ready";

const statusText: Readonly<Record<StartStatus, string>> = {
  meeting: "In a meeting",
  pending: "Starting meeting…",
  ready: "Assistant ready",
};

// The refresh button turns: a spinner, then a check mark.
export const refreshSpinMs = 700;
export const refreshDoneMs = 1400;

type RefreshPhase = "idle" | "spinning" | "done";

export function StartMeetingButton({ status, onStart }: { status: StartStatus; onStart: () => void }) {
  const busy = status !== "ready";
  return (
    <button
      type="button"
      className="bv-button bv-button--primary bv-hub__start"
      data-tour="summary-launch-meeting"
      disabled={busy}
      onClick={onStart}
    >
      {busy && <span className="bv-spinner" aria-hidden="true" />}
      {status === "meeting" ? "Meeting in progress" : status === "pending" ? "Starting meeting…" : "Start meeting"}
    </button>
  );
}

export function HubHeader(props: {
  status: StartStatus;
  onStart: () => void;
  onRefresh: () => void;
  modeSelector?: ReactNode;
}) {
  const [phase, setPhase] = useState<RefreshPhase>("idle");
  useEffect(() => {
    if (phase === "idle") return;
    const timer = setTimeout(
      () => setPhase(phase === "spinning" ? "done" : "idle"),
      phase === "spinning" ? refreshSpinMs : refreshDoneMs,
    );
    return () => clearTimeout(timer);
  }, [phase]);
  const refresh = () => {
    setPhase("spinning");
    props.onRefresh();
  };
  return (
    <header className="bv-hub__header">
      <div className="bv-hub__heading">
        <div className="bv-hub__title-row">
          <h1 className="bv-hub__title">Meetings</h1>
          <button
            type="button"
            className={`bv-hub__refresh${phase === "done" ? " bv-hub__refresh--done" : ""}`}
            aria-label="Refresh"
            title="Refresh"
            onClick={refresh}
          >
            {phase === "spinning" ? (
              <span className="bv-spinner" aria-hidden="true" />
            ) : phase === "done" ? (
              <CheckIcon />
            ) : (
              <RefreshIcon />
            )}
          </button>
        </div>
        <p className="bv-hub__subtitle">
          <span>{dayjs().format("dddd, D MMMM")}</span>
          <span className={`bv-hub__status bv-hub__status--${props.status}`} role="status">
            {statusText[props.status]}
          </span>
        </p>
      </div>
      <div className="bv-hub__header-actions">
        {props.modeSelector}
        <DetectabilitySwitch />
        <StartMeetingButton status={props.status} onStart={props.onStart} />
      </div>
    </header>
  );
}

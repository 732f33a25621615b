// "Set up in 2 steps": connect the calendar and start a first meeting, until dismissed. The
// dismissal is stored, so every window follows it.
import { CheckIcon } from "./icons";

export const checklistDismissedKey = "bv:first-run-checklist-dismissed";

function Step(props: { done: boolean; label: string; onRun: () => void; disabled?: boolean }) {
  return (
    <li className={`bv-hub-checklist__step${props.done ? " bv-hub-checklist__step--done" : ""}`}>
      <button
        type="button"
        className="bv-hub-checklist__button"
        disabled={props.done || props.disabled}
        onClick={props.onRun}
      >
        <span className="bv-hub-checklist__mark" aria-hidden="true">
          {props.done && <CheckIcon size={12} />}
        </span>
        <span>{props.label}</span>
      </button>
    </li>
  );
}

export function FirstRunChecklist(props: {
  calendarConnected: boolean;
  hasMeeting: boolean;
  startBusy: boolean;
  onConnectCalendar: () => void;
  onStartMeeting: () => void;
  onDismiss: () => void;
}) {
  return (
    <section className="bv-hub-checklist" aria-labelledby="bv-hub-checklist-title">
      <h2 id="bv-hub-checklist-title" className="bv-hub-checklist__title">
        Set up in 2 steps
      </h2>
      <ol className="bv-hub-checklist__steps">
        <Step done={props.calendarConnected} label="Connect your calendar" onRun={props.onConnectCalendar} />
        <Step
          done={props.hasMeeting}
          label="Start your first meeting"
          onRun={props.onStartMeeting}
          disabled={props.startBusy}
        />
      </ol>
      <button type="button" className="bv-button bv-button--ghost bv-hub-checklist__dismiss" onClick={props.onDismiss}>
        Dismiss
      </button>
    </section>
  );
}

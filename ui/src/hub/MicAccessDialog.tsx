// The hub's microphone check dialog: shown when a meeting start was stopped by the
// microphone ("mic-access-required"), it says why and checks again on request; once the
// microphone can be used it offers to start the meeting. It closes when a meeting starts.
// The summary window holds it whatever page it shows (SummaryMicAccessDialog): the start
// brings that window forward on any of its pages.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../shell/command-error";
import { useEvent, useShell } from "../shell/ShellContext";
import { DialogFrame } from "../settings/DialogFrame";
import { useAppState } from "../state/AppStateProvider";
import "./hub.css";
import type { MicCheck } from "./mic-access";
import {
  isBlocking,
  isWalkthroughCheck,
  micCheckOfEvent,
  micDialogText,
  micDialogTitle,
  micRequiredEvent,
  readMicCheck,
  reportMicDialogOutcome,
} from "./mic-access";

// What the dialog shows; `opening` tells its openings apart, so that a check answered
// after the dialog it was asked in has gone changes nothing.
interface Shown {
  opening: number;
  check: MicCheck;
  failure: string | undefined;
}

export function MicAccessDialog(props: { onStart: () => void; meetingInProgress: boolean }) {
  const shell = useShell();
  const [shown, setShown] = useState<Shown | undefined>(undefined);
  const [checking, setChecking] = useState(false);
  const openings = useRef(0);
  // A walkthrough's dialog still waiting to say how it ended.
  const awaiting = useRef(false);
  const report = (allowed: boolean) => {
    if (!awaiting.current) return;
    awaiting.current = false;
    reportMicDialogOutcome(window, allowed);
  };
  const end = (allowed: boolean) => {
    report(allowed);
    setShown(undefined);
  };
  // A meeting that starts (from anywhere) closes the dialog.
  const [inMeeting, setInMeeting] = useState(props.meetingInProgress);
  if (props.meetingInProgress !== inMeeting) {
    setInMeeting(props.meetingInProgress);
    if (props.meetingInProgress) setShown(undefined);
  }
  useEffect(() => {
    if (!props.meetingInProgress || !awaiting.current) return;
    awaiting.current = false;
    reportMicDialogOutcome(window, false);
  }, [props.meetingInProgress]);

  useEvent<unknown>(micRequiredEvent, (payload) => {
    openings.current += 1;
    report(false);
    awaiting.current = isWalkthroughCheck(payload);
    setShown({ opening: openings.current, check: micCheckOfEvent(payload), failure: undefined });
  });

  const close = () => end(false);
  const checkAgain = async (asked: number) => {
    const update = (change: (now: Shown) => Shown) =>
      setShown((now) => (now !== undefined && now.opening === asked ? change(now) : now));
    setChecking(true);
    update((now) => ({ ...now, failure: undefined }));
    try {
      const check = readMicCheck(await shell.invoke("check_microphone_access"));
      update((now) => ({ ...now, check }));
    } catch (error) {
      console.warn("[Hub] microphone check failed", error);
      update((now) => ({ ...now, failure: errorText(error) }));
    } finally {
      setChecking(false);
    }
  };

  if (shown === undefined) return null;
  const { check, failure } = shown;
  const blocked = isBlocking(check);
  return (
    <DialogFrame open onClose={close} title={micDialogTitle} description={micDialogText(check)} role="alertdialog">
      {failure !== undefined && (
        <p className="bv-hub-mic__error" role="alert">
          {failure}
        </p>
      )}
      <div className="bv-dialog__buttons">
        <button type="button" className="bv-button" onClick={close}>
          Close
        </button>
        {blocked ? (
          <button
            type="button"
            className="bv-button bv-button--primary"
            disabled={checking}
            onClick={() => void checkAgain(shown.opening)}
          >
            {checking ? "Checking…" : "Check again"}
          </button>
        ) : (
          <button
            type="button"
            className="bv-button bv-button--primary"
            onClick={() => {
              // The walkthrough starts the meeting itself once it hears the user went on.
              if (!awaiting.current) props.onStart();
              end(true);
            }}
          >
            Start meeting
          </button>
        )}
      </div>
    </DialogFrame>
  );
}

// The dialog as the summary window holds it: its start brings up the assist bar.
export function SummaryMicAccessDialog() {
  const { isMeetingInProgress, showAssistBar } = useAppState();
  const start = () => {
    showAssistBar().catch((e: unknown) => console.warn("[Hub] showing the assist bar failed", e));
  };
  return <MicAccessDialog onStart={start} meetingInProgress={isMeetingInProgress} />;
}

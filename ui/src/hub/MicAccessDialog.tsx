// The hub's microphone check dialog: shown when a meeting start was stopped by the
// microphone ("mic-access-required"), it says why and checks again on request; once the
// microphone can be used it offers to start the meeting.
import { useState } from "react";
import { errorText } from "../shell/command-error";
import { useEvent, useShell } from "../shell/ShellContext";
import { DialogFrame } from "../settings/DialogFrame";
import type { MicCheck } from "./mic-access";
import {
  isBlocking,
  micCheckOfEvent,
  micDialogText,
  micDialogTitle,
  micRequiredEvent,
  readMicCheck,
} from "./mic-access";

export function MicAccessDialog(props: { onStart: () => void }) {
  const shell = useShell();
  const [check, setCheck] = useState<MicCheck | undefined>(undefined);
  const [checking, setChecking] = useState(false);
  const [failure, setFailure] = useState<string | undefined>(undefined);

  useEvent<unknown>(micRequiredEvent, (payload) => {
    setFailure(undefined);
    setCheck(micCheckOfEvent(payload));
  });

  const close = () => setCheck(undefined);
  const checkAgain = async () => {
    setChecking(true);
    setFailure(undefined);
    try {
      setCheck(readMicCheck(await shell.invoke("check_microphone_access")));
    } catch (error) {
      console.warn("[Hub] microphone check failed", error);
      setFailure(errorText(error));
    } finally {
      setChecking(false);
    }
  };

  if (check === undefined) return null;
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
            onClick={() => void checkAgain()}
          >
            {checking ? "Checking…" : "Check again"}
          </button>
        ) : (
          <button
            type="button"
            className="bv-button bv-button--primary"
            onClick={() => {
              close();
              props.onStart();
            }}
          >
            Start meeting
          </button>
        )}
      </div>
    </DialogFrame>
  );
}

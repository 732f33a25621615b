// The meeting hub's place in the summary window until the hub itself arrives: a calm
// page with the hub's "Start meeting" control, which says how many meetings are saved.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useShell } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import { SummaryMounted } from "./SummaryMounted";

// A start stays pending until the meeting flag turns on, or this long.
export const pendingStartMs = 15_000;
// The list is read again this long after a meeting ends, once its last lines are saved.
export const reloadAfterMeetingMs = 1200;

export default function SummaryHome() {
  const navigate = useNavigate();
  const shell = useShell();
  const { isMeetingInProgress, showAssistBar } = useAppState();
  const [pending, setPending] = useState(false);
  const [saved, setSaved] = useState<number | undefined>(undefined);

  // A pending start ends when the meeting begins, or after a while.
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setPending(false), isMeetingInProgress ? 0 : pendingStartMs);
    return () => clearTimeout(timer);
  }, [pending, isMeetingInProgress]);

  const loaded = useRef(false);
  useEffect(() => {
    if (isMeetingInProgress) return;
    let current = true;
    const load = () =>
      shell
        .invoke<unknown[]>("db_get_conversation_summaries")
        .then((rows) => current && setSaved(Array.isArray(rows) ? rows.length : 0))
        .catch((e: unknown) => console.warn("[Hub] db_get_conversation_summaries failed", e));
    // At mount at once; after a meeting once its lines are in.
    const timer = setTimeout(() => void load(), loaded.current ? reloadAfterMeetingMs : 0);
    loaded.current = true;
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [isMeetingInProgress, shell]);

  const start = () => {
    setPending(true);
    showAssistBar().catch((e: unknown) => {
      console.warn("[Hub] showing the assist bar failed", e);
      setPending(false);
    });
  };
  const busy = pending || isMeetingInProgress;
  const some = saved !== undefined && saved > 0;

  return (
    <section className="bv-hub-empty" aria-labelledby="bv-hub-title">
      <div className="bv-hub-empty__art" aria-hidden="true">
        <span />
        <span />
        <span />
      </div>
      <h1 id="bv-hub-title" className="bv-hub-empty__title">
        {some ? `${saved} ${saved === 1 ? "meeting" : "meetings"} saved` : "No meetings yet"}
      </h1>
      <p className="bv-hub-empty__text">
        {some
          ? "Their transcripts are kept encrypted on this computer. The list of your meetings arrives in a later version of Brisvale."
          : "Your meetings, their summaries and transcripts will be listed here after your first meeting with Brisvale."}
      </p>
      <div className="bv-hub-empty__actions">
        <button type="button" className="bv-button bv-button--primary" disabled={busy} onClick={start}>
          {busy && <span className="bv-spinner" aria-hidden="true" />}
          {isMeetingInProgress ? "Meeting in progress" : pending ? "Starting meeting…" : "Start meeting"}
        </button>
        <button type="button" className="bv-button" onClick={() => void navigate("/audio")}>
          Check your audio devices
        </button>
        <button type="button" className="bv-button" onClick={() => void navigate("/settings")}>
          Settings
        </button>
      </div>
      <SummaryMounted />
    </section>
  );
}

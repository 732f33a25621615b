// The assist bar's meeting view: the bar with the meeting's status, clock and its start,
// pause and stop buttons, and below it the live transcript card (final lines with their
// speaker, and the open partial of each source) with the device-change notice.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { createDeviceNotice, noticeClass } from "../audio/device-notice";
import { frontendEventArgs } from "../live/diagnostics";
import { usePanelHeight } from "../assist/window-hooks";
import { Logo } from "../shell/Logo";
import { useEvent, useShell } from "../shell/ShellContext";
import {
  clockText,
  elapsedMs,
  noSpeakerNames,
  phaseOf,
  phaseText,
  presentLine,
  type SpeakerNames,
} from "./presentation";
import { meetingRuntime, type MeetingRuntime } from "./runtime";
import "./meeting.css";

const shownFinals = 200;

function useMeeting(runtime: MeetingRuntime) {
  const { controller } = runtime;
  useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.version(),
  );
  return controller.view();
}

// The time now, renewed every second while `running`.
function useNow(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const tick = () => setNow(Date.now());
    const first = setTimeout(tick, 0);
    const timer = setInterval(tick, 1000);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [running]);
  return now;
}

function makeNotice(invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  return createDeviceNotice({
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    report: (event, detail) => {
      const source = typeof detail.source === "string" ? detail.source : "none";
      const elapsed = typeof detail.elapsed_ms === "number" ? detail.elapsed_ms : undefined;
      invoke(
        "log_audio_frontend_event",
        frontendEventArgs(event, source, { reason: detail.reason, elapsedMs: elapsed }),
      ).catch(() => {});
    },
  });
}

function useDeviceNotice(capturing: boolean) {
  const { invoke } = useShell();
  const notice = useMemo(() => makeNotice(invoke), [invoke]);
  useEffect(() => () => notice.dispose(), [notice]);
  const state = useSyncExternalStore(
    (listener) => notice.subscribe(listener),
    () => notice.getState(),
  );
  const field = (p: unknown, key: string) => {
    const value = (p as Record<string, unknown> | null)?.[key];
    return typeof value === "string" ? value : "";
  };
  const source = (p: unknown) => field(p, "source");
  useEvent<unknown>("audio-device-change-started", (p) => notice.started(source(p)));
  useEvent<unknown>("audio-device-change-recovered", (p) => notice.recovered(source(p)));
  useEvent<unknown>("audio-capture-integrity-error", (p) => notice.integrityError(source(p), field(p, "reason")));
  useEffect(() => {
    if (!capturing) notice.meetingEnded();
  }, [capturing, notice]);
  return state;
}

// Continuous mode: Enter starts or ends a recording, Escape discards it, Space (outside
// text fields) starts one.
function useContinuousKeys(runtime: MeetingRuntime, on: boolean) {
  useEffect(() => {
    if (!on) return;
    const keydown = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      const typing = target !== null && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
      const key = event.key === " " ? "Space" : event.key;
      if (key !== "Enter" && key !== "Escape" && key !== "Space") return;
      if (key === "Space" && typing) return;
      event.preventDefault();
      void runtime.controller.continuousKey(key, false);
    };
    window.addEventListener("keydown", keydown);
    return () => window.removeEventListener("keydown", keydown);
  }, [runtime, on]);
}

export function MeetingBar({ speakerNames = noSpeakerNames }: { speakerNames?: SpeakerNames }) {
  const shell = useShell();
  const runtime = meetingRuntime(shell);
  useEffect(() => runtime.attach(), [runtime]);
  const view = useMeeting(runtime);
  const { controller, transcript } = runtime;
  const phase = phaseOf(view);
  const now = useNow(view.state.startedAt !== null && view.state.pausedAt === null);
  const notice = useDeviceNotice(view.capturing);
  const busy = view.starting || view.stopping;
  const finals = transcript.history.slice(-shownFinals);
  const partials = (["mic", "speaker"] as const)
    .map((lane) => ({ lane, text: transcript.view.liveTranscripts[lane] }))
    .filter((p) => p.text !== "");
  useContinuousKeys(runtime, view.capturing && view.continuous.enabled);
  const cardShown = view.capturing || view.starting || finals.length > 0;
  usePanelHeight(cardShown || view.error !== undefined);
  const listRef = useRef<HTMLOListElement>(null);
  useEffect(() => {
    const list = listRef.current;
    if (list !== null) list.scrollTop = list.scrollHeight;
  });

  return (
    <main className="bv-meeting" aria-label="Assist bar" data-phase={phase}>
      <div className="bv-bar bv-meeting__bar" data-assist-hit="">
        <Logo size={22} />
        <span className={`bv-meeting__dot bv-meeting__dot--${phase}`} aria-hidden="true" />
        <span className="bv-bar__text bv-meeting__status" role="status">
          {phase === "idle" ? "Brisvale is ready" : phaseText[phase]}
          {view.degraded && view.capturing ? " · system audio only" : ""}
        </span>
        {view.state.startedAt !== null && (
          <span className="bv-meeting__clock" aria-label="Meeting time">
            {clockText(elapsedMs(view.state, now))}
          </span>
        )}
        {!view.capturing && !view.starting ? (
          <button
            type="button"
            className="bv-button bv-button--primary bv-meeting__button"
            disabled={busy}
            onClick={() => void controller.startCapture({ autoStartRecording: true })}
          >
            Start meeting
          </button>
        ) : (
          <>
            <button
              type="button"
              className="bv-button bv-meeting__button"
              disabled={busy || !view.capturing}
              onClick={() => controller.togglePause()}
            >
              {view.paused ? "Resume" : "Pause"}
            </button>
            <button
              type="button"
              className="bv-button bv-meeting__button bv-meeting__button--stop"
              disabled={view.stopping}
              onClick={() => void controller.stopCapture("assist-bar")}
            >
              Stop
            </button>
          </>
        )}
      </div>
      {view.error !== undefined && (
        <p className="bv-meeting__error" role="alert" data-assist-hit="">
          {view.error}
        </p>
      )}
      {cardShown && (
        <section className={`bv-meeting__card ${noticeClass[notice]}`} aria-label="Live transcript" data-assist-hit="">
          {notice === "switching" && <p className="bv-meeting__notice">Switching audio device…</p>}
          {notice === "success" && <p className="bv-meeting__notice">Audio device switched</p>}
          {finals.length === 0 && partials.length === 0 ? (
            <p className="bv-meeting__empty">
              {view.starting ? "Getting ready to listen…" : "Listening. The transcript appears here."}
            </p>
          ) : (
            <ol className="bv-meeting__lines" ref={listRef}>
              {finals.map((entry) => {
                const divider = (entry as { isResumeDivider?: boolean }).isResumeDivider === true;
                if (divider)
                  return (
                    <li key={entry.id} className="bv-meeting__divider">
                      Resumed
                    </li>
                  );
                return <Line key={entry.id} text={entry.text} names={speakerNames} />;
              })}
              {partials.map((p) => (
                <Line key={`partial-${p.lane}`} text={p.text} names={speakerNames} partial />
              ))}
            </ol>
          )}
        </section>
      )}
    </main>
  );
}

function Line({ text, names, partial = false }: { text: string; names: SpeakerNames; partial?: boolean }) {
  const line = presentLine(text, names);
  return (
    <li className={`bv-meeting__line bv-meeting__line--${line.kind}${partial ? " bv-meeting__line--partial" : ""}`}>
      {line.tag !== "" && (
        <span className="bv-meeting__who">
          <span className="bv-meeting__tag">{line.tag}</span>
          {line.name !== line.tag && <span className="bv-meeting__name">{line.name}</span>}
        </span>
      )}
      <span className="bv-meeting__text">{line.body}</span>
    </li>
  );
}

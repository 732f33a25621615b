// The assist bar's meeting view: the bar with the meeting's status, clock and its start,
// pause and stop buttons, and below it the assist panel (the chat and, during a meeting, the
// live transcript) with the device-change notice. From the window's start the Lumivar
// browser's pages and agent tabs follow the meeting, whether or not the Lumivar tab was
// ever opened; the panel folds away only once the browser's page is hidden.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import { AssistPanel, focusComposerEvent, revealChatEvent, setTabEvent, useAssistChat } from "../assist-chat";
import { createDeviceNotice, noticeClass } from "../audio/device-notice";
import { frontendEventArgs } from "../live/diagnostics";
import { BarButton } from "../assist/BarButton";
import { BarSettings, useBarOpacity } from "../assist/BarSettings";
import { hideLabel } from "../assist/bar-visibility";
import { isDragRegion, logoDragThresholdPx } from "../assist/drag";
import { HeightGrip } from "../assist/HeightGrip";
import { HideIcon } from "../assist/icons";
import { useAssistWindow, usePanelHeight, usePanelReady } from "../assist/window-hooks";
import { followMeetingPages, useShownUntilPageHidden, windowAgents } from "../lumivar";
import { Logo } from "../shell/Logo";
import { useEvent, useShell } from "../shell/ShellContext";
import { clockText, elapsedMs, noSpeakerNames, phaseOf, phaseText, type SpeakerNames } from "./presentation";
import { meetingRuntime, type MeetingRuntime } from "./runtime";
import "./meeting.css";
import { tourRunning } from "../walkthrough/tour-flag";

// Outside a meeting the panel opens on request: the chat button, a request that starts, the
// composer's focus or the walkthrough's tab; the remote start of a meeting closes it.
// The walkthrough's page event that opens the panel.
const setPanelEvent = "onboarding:set-panel";

function useChatOpen(): [boolean, (open: boolean) => void] {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const show = () => setOpen(true);
    // While the walkthrough runs the panel stays open: its steps point into it.
    const hide = () => {
      if (!tourRunning()) setOpen(false);
    };
    // The walkthrough opens (or closes) the panel with {open}.
    const setPanel = (event: Event) => {
      const open = (event as CustomEvent<{ open?: unknown } | null>).detail?.open;
      if (open === false) hide();
      else show();
    };
    const opening = [revealChatEvent, focusComposerEvent, setTabEvent];
    for (const name of opening) window.addEventListener(name, show);
    window.addEventListener("assist-panel-collapse", hide);
    window.addEventListener(setPanelEvent, setPanel);
    return () => {
      for (const name of opening) window.removeEventListener(name, show);
      window.removeEventListener("assist-panel-collapse", hide);
      window.removeEventListener(setPanelEvent, setPanel);
    };
  }, []);
  return [open, setOpen];
}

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
  useEffect(() => {
    followMeetingPages(shell, runtime);
    windowAgents(shell);
  }, [shell, runtime]);
  const view = useMeeting(runtime);
  const { controller, transcript } = runtime;
  const phase = phaseOf(view);
  const now = useNow(view.state.startedAt !== null && view.state.pausedAt === null);
  const notice = useDeviceNotice(view.capturing);
  const busy = view.starting || view.stopping;
  const chat = useAssistChat();
  const [chatOpen, setChatOpen] = useChatOpen();
  // A question asked during the meeting opened the chat; when the meeting ends the panel
  // folds away with the transcript, so the window goes back to the bar.
  const [wasCapturing, setWasCapturing] = useState(view.capturing);
  if (wasCapturing !== view.capturing) {
    setWasCapturing(view.capturing);
    if (!view.capturing) setChatOpen(false);
  }
  useContinuousKeys(runtime, view.capturing && view.continuous.enabled);
  const meetingShown = view.capturing || view.starting || transcript.history.length > 0;
  const cardShown = useShownUntilPageHidden(meetingShown || chatOpen);
  usePanelHeight(cardShown || view.error !== undefined);

  const bar = useAssistWindow();
  const cluster = useRef<HTMLDivElement>(null);
  const opacity = useBarOpacity();
  const panelShown = cardShown || view.error !== undefined;
  const panelReady = usePanelReady(panelShown);
  // A press on the bar's background moves the window, except while a meeting is starting.
  const pressBackground = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || view.starting || !isDragRegion(event.target as Element, cluster.current)) return;
    bar.heights.dragPressed();
    bar.tips.closeAll();
    bar.drag.begin();
  };
  const hide = () => void bar.visibility.hide({ panelOpen: cardShown, meetingRunning: view.capturing });

  return (
    <main className="bv-meeting" aria-label="Assist bar" data-phase={phase}>
      <div
        ref={cluster}
        className="bv-bar bv-meeting__bar"
        data-assist-hit=""
        data-assist-cluster=""
        style={{ opacity }}
        onMouseDown={pressBackground}
      >
        <BarButton
          tip="Open Brisvale"
          label="Open Brisvale"
          className="bv-bar-logo"
          dragThreshold={logoDragThresholdPx}
          onClick={() => void shell.invoke("show_summary_window", { force: true }).catch(() => {})}
        >
          <Logo size={22} />
        </BarButton>
        <span className={`bv-meeting__dot bv-meeting__dot--${phase}`} aria-hidden="true" />
        <span className="bv-bar__text bv-meeting__status" role="status">
          {phase === "idle" ? "Brisvale is ready" : phaseText[phase]}
          {view.degraded && view.capturing ? " · system audio only" : ""}
          {view.speakerLost && view.capturing ? " · microphone only" : ""}
        </span>
        {view.state.startedAt !== null && (
          <span className="bv-meeting__clock" aria-label="Meeting time">
            {clockText(elapsedMs(view.state, now))}
          </span>
        )}
        {!meetingShown && (
          <BarButton
            tip={chatOpen ? "Close the chat" : "Ask Brisvale"}
            className="bv-button bv-meeting__button"
            pressed={chatOpen}
            onClick={() => setChatOpen(!chatOpen)}
          >
            Chat
          </BarButton>
        )}
        {!view.capturing && !view.starting ? (
          <BarButton
            tip="Start capturing this meeting"
            className="bv-button bv-button--primary bv-meeting__button"
            disabled={busy}
            onClick={() => void controller.startCapture({ autoStartRecording: true })}
          >
            Start meeting
          </BarButton>
        ) : (
          <>
            <BarButton
              tip={view.paused ? "Resume the transcript" : "Pause the transcript"}
              className="bv-button bv-meeting__button"
              disabled={busy || !view.capturing}
              onClick={() => controller.togglePause()}
            >
              {view.paused ? "Resume" : "Pause"}
            </BarButton>
            <BarButton
              tip="End the meeting"
              className="bv-button bv-meeting__button bv-meeting__button--stop"
              disabled={view.stopping}
              onClick={() => void controller.stopCapture("assist-bar")}
            >
              Stop
            </BarButton>
          </>
        )}
        <BarSettings capturing={view.capturing} cluster={() => cluster.current} />
        <BarButton tip={hideLabel} label={hideLabel} className="bv-bar-icon-button" onClick={hide}>
          <HideIcon />
        </BarButton>
      </div>
      {panelShown && (
        <div className="bv-meeting__below" data-assist-panel="" data-waiting={panelReady ? undefined : ""}>
          {view.error !== undefined && (
            <p className="bv-meeting__error" role="alert" data-assist-hit="">
              {view.error}
            </p>
          )}
          {cardShown && (
            <section className={`bv-meeting__card ${noticeClass[notice]}`} aria-label="Assist panel" data-assist-hit="">
              {notice === "switching" && <p className="bv-meeting__notice">Switching audio device…</p>}
              {notice === "success" && <p className="bv-meeting__notice">Audio device switched</p>}
              <AssistPanel chat={chat} names={speakerNames} />
              {view.capturing && <HeightGrip />}
            </section>
          )}
        </div>
      )}
    </main>
  );
}

// The page of the "meeting-banner" window: a transparent page holding, while a meeting
// was just detected, a card with the app's name, "Take Notes", a close button and a bar
// that runs down with the countdown. The logic is MeetingBanner's; this view wires it to
// the window's events, visibility and settings.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { windowLabel } from "../bridge";
import { Logo } from "../shell/Logo";
import { useEvent, useShell } from "../shell/ShellContext";
import type { Shell } from "../shell/shell";
import { customizableKey, readCustomizable } from "../state/customizable";
import { MeetingBanner, bannerTenths } from "./banner";
import { makePageTransparent } from "./transparent-page";
import "./banner.css";

export const meetingDetectedEvent = "meeting-detected";
export const bannerShownEvent = "banner-window-shown";
export const backgroundCommand = "plugin:window|set_background_color";

function createBanner(shell: Shell): MeetingBanner {
  return new MeetingBanner({
    invoke: (cmd, args) => shell.invoke(cmd, args),
    listen: (event, handler) => shell.bridge.listen(event, (received) => handler(received.payload)),
    emit: (event, payload) => shell.bridge.emit(event, payload),
    emitTo: (label, event, payload) => shell.bridge.emitTo(windowLabel(label), event, payload),
    alwaysOnTop: () => readCustomizable(shell.store.get(customizableKey)).value.alwaysOnTop.isEnabled,
    isPageVisible: () => document.visibilityState === "visible",
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    log: (line, detail) => (detail === undefined ? console.info(line) : console.warn(line, detail)),
  });
}

function CloseIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M3.5 3.5l7 7M10.5 3.5l-7 7" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}

export function MeetingBannerWindow() {
  const shell = useShell();
  const banner = useMemo(() => createBanner(shell), [shell]);
  const view = useSyncExternalStore(banner.subscribe, banner.getSnapshot);

  useEffect(() => {
    const restore = makePageTransparent(document);
    shell
      .invoke(backgroundCommand, { label: shell.label, value: [0, 0, 0, 0] })
      .catch((error: unknown) => console.info("[MeetingBanner] window background not set:", error));
    return restore;
  }, [shell]);

  useEffect(() => {
    banner.start();
    const onVisibility = () => {
      if (document.visibilityState === "visible") void banner.recoverPending("visibility");
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      banner.stop();
    };
  }, [banner]);

  useEvent<unknown>(meetingDetectedEvent, (payload) => {
    const app = typeof payload === "object" && payload !== null ? (payload as { app?: unknown }).app : undefined;
    banner.show(app, meetingDetectedEvent);
  });
  useEvent(bannerShownEvent, () => void banner.recoverPending(bannerShownEvent));

  const left = Math.max(0, Math.min(1, view.remaining / (bannerTenths / 10)));
  return (
    <div className="bv-banner-window" data-window-tree="meeting-banner">
      {view.visible && (
        <section className="bv-banner" aria-label="Meeting detected">
          <div className="bv-banner__top">
            <span className="bv-banner__brand" data-drag-region="">
              <Logo size={18} />
              Brisvale
            </span>
            <button
              type="button"
              className="bv-banner__close"
              aria-label="Dismiss meeting notification"
              onClick={() => banner.dismiss()}
            >
              <CloseIcon />
            </button>
          </div>
          <div className="bv-banner__body">
            <div className="bv-banner__text">
              <p className="bv-banner__title">{`${view.appName} detected`}</p>
              <p className="bv-banner__subtitle">Start notes for this meeting.</p>
            </div>
            <button type="button" className="bv-banner__notes" onClick={() => void banner.takeNotes()}>
              Take Notes
            </button>
          </div>
          <div className="bv-banner__track" aria-hidden="true">
            <div className="bv-banner__bar" style={{ transform: `scaleX(${left})` }} />
          </div>
        </section>
      )}
    </div>
  );
}

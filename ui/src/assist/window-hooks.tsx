// How the assist bar's screen drives its window: the interactive areas and the pointer hold
// for click-through, dragging and the snap back inside a screen, wheel scrolling, tooltips,
// the bar's hidden flag, and the window's height following whether the panel under the bar
// is wanted.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import { dockedEvent } from "./dock";
import { dragEndEvent } from "./drag";
import { waitForGrow } from "./grow-wait";
import { watchHitShapes } from "./hit-shapes";
import { openHeightChangedEvent } from "./panel-size";
import { assistWindow, openHeightOverrideNow, type AssistWindow } from "./runtime";
import { pointerLeftEvent, suppressTitles, tipOpenEvent, titleSweepDelayMs } from "./tooltips";
import { scrollByWheel, scrollTarget } from "./wheel";

export function useAssistWindow(): AssistWindow {
  return assistWindow(useShell());
}

// Everything the assist bar's screen installs while it is shown (desktop only).
export function useAssistBarWindow(): void {
  const shell = useShell();
  useEffect(() => {
    if (!shell.desktop) return;
    const bar = assistWindow(shell);
    const devLog = (line: string) => void shell.invoke("dev_log", { line }).catch(() => {});
    const stops: (() => void)[] = [];
    const on = <K extends keyof WindowEventMap>(
      name: K,
      handler: (event: WindowEventMap[K]) => void,
      options?: AddEventListenerOptions,
    ) => {
      window.addEventListener(name, handler, options);
      stops.push(() => window.removeEventListener(name, handler, options));
    };
    const onPage = (name: string, handler: (event: Event) => void) => {
      window.addEventListener(name, handler);
      stops.push(() => window.removeEventListener(name, handler));
    };

    stops.push(
      watchHitShapes({
        invoke: (cmd, args) => shell.invoke(cmd, args),
        log: bar.log,
        report: devLog,
        now: () => Date.now(),
      }),
    );

    // The pointer hold, and the end of a drag. Presses are mouse events (see BarButton.tsx);
    // a release the engine missed is caught by the snap's button check.
    on("mousedown", () => bar.hold.pressed(), { capture: true });
    const released = () => {
      bar.hold.released();
      bar.drag.end();
      bar.heights.dragReleased();
    };
    on("pointerup", released);
    on("mouseup", released);
    on("pointercancel", () => bar.hold.released());
    on("pointermove", (event) => bar.hold.moved(event.buttons));
    on("blur", () => {
      bar.hold.released();
      bar.drag.end();
      bar.heights.dragReleased();
      bar.tips.closeAll();
    });

    // The back end turned click-through on: the pointer left the bar.
    stops.push(
      shell.bridge.subscribe("assist-bar-pointer-left", () => window.dispatchEvent(new CustomEvent(pointerLeftEvent))),
    );
    onPage(pointerLeftEvent, () => bar.tips.closeAll());
    onPage(tipOpenEvent, (event) => bar.tips.opened((event as CustomEvent<{ id?: unknown } | null>).detail?.id));

    // Snapping back inside a screen.
    const own = shell.bridge.currentWindow();
    stops.push(
      own.onMoved((position) => {
        bar.window.moved();
        bar.snap.moved(position);
      }),
    );
    stops.push(own.onResized(() => bar.window.resized()));
    onPage(dragEndEvent, () => bar.snap.dragEnded());
    const visibility = () => {
      if (document.visibilityState === "visible") bar.snap.shownAgain();
    };
    document.addEventListener("visibilitychange", visibility);
    stops.push(() => document.removeEventListener("visibilitychange", visibility));
    stops.push(() => bar.snap.dispose());

    // Wheel scrolling (not Ctrl, which zooms).
    on(
      "wheel",
      (event) => {
        const target = scrollTarget(
          event.target instanceof Element ? event.target : null,
          (el) => getComputedStyle(el).overflowY,
        );
        if (scrollByWheel(event, target)) event.preventDefault();
      },
      { passive: false },
    );

    // The browser's own title tooltips give way to the bar's.
    const root = document.documentElement;
    root.setAttribute("data-titles-disabled", "");
    const sweep = setTimeout(() => suppressTitles(document), titleSweepDelayMs);
    const titles = new MutationObserver((records) => {
      if (records.some((r) => r.type === "childList" || r.attributeName === "title")) suppressTitles(document);
    });
    titles.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });
    stops.push(() => {
      clearTimeout(sweep);
      titles.disconnect();
      root.removeAttribute("data-titles-disabled");
    });

    // The hidden flag, for the meeting hub.
    stops.push(
      shell.bridge.subscribe("toggle-window-visibility", (received) => bar.visibility.toggled(received.payload)),
    );
    stops.push(shell.bridge.subscribe("window-restored", () => bar.visibility.restored()));

    // The open height a dialog asked for, and the panel closing once the page settles.
    void bar.heights.setOverride(openHeightOverrideNow());
    onPage(openHeightChangedEvent, (event) => {
      const height = (event as CustomEvent<unknown>).detail;
      void bar.heights.setOverride(typeof height === "number" && Number.isFinite(height) ? height : undefined);
    });
    const changes = new MutationObserver(() => bar.heights.mutated());
    changes.observe(document.body, { subtree: true, childList: true });
    stops.push(() => changes.disconnect());

    return () => {
      for (const stop of stops.reverse()) stop();
      bar.hold.dispose();
      bar.heights.dispose();
    };
  }, [shell]);
}

// `run` at most maxResizeRegrows times every resizeRegrowWindowMs: a window manager that keeps
// undoing a resize gets a few tries, not a loop of resizes.
function limitedTries(run: () => void): () => void {
  let tries = 0;
  let firstTry = 0;
  return () => {
    if (performance.now() - firstTry > resizeRegrowWindowMs) {
      firstTry = performance.now();
      tries = 0;
    }
    if (tries++ < maxResizeRegrows) run();
  };
}

// After closing, checks for a shrink the window system lost.
const shrinkRecheckMs = 1000;
const maxShrinkRechecks = 20;
// A grow undone by another resize to the bar's size gets a few tries every couple of seconds.
const maxResizeRegrows = 3;
const resizeRegrowWindowMs = 2000;

// The window is tall while the panel is wanted and collapsed to the bar otherwise; each change
// schedules a snap. A grow undone by showing the window again or by another resize to the
// bar's size is asked for again, and a shrink the window manager dropped too.
export function usePanelHeight(open: boolean): void {
  const shell = useShell();
  useEffect(() => {
    if (!shell.desktop) return;
    const bar = assistWindow(shell);
    void bar.heights.want(open);
    bar.snap.panelChanged();
    const tall = () => window.innerHeight > bar.collapsed + 100;
    if (!open) {
      // A window manager busy with another window (the summary window showing at a
      // meeting's end) may drop the shrink; it is asked for again, once a second for a
      // while, as long as the window stays tall and nothing holds the panel open.
      let rechecks = 0;
      const recheck = setInterval(() => {
        if (++rechecks > maxShrinkRechecks) clearInterval(recheck);
        else if (tall() && !bar.heights.wanted) bar.heights.close(true);
      }, shrinkRecheckMs);
      // Showing the bar from elsewhere may give the window another size (the show step's
      // own): the bar's height is asked for again.
      const again = limitedTries(() => bar.heights.close(true));
      const resized = () => {
        if (!bar.heights.wanted && Math.abs(window.innerHeight - bar.collapsed) > 1) again();
      };
      window.addEventListener("resize", resized);
      return () => {
        clearInterval(recheck);
        window.removeEventListener("resize", resized);
      };
    }
    const grow = () => void bar.heights.open();
    const stop = shell.bridge.subscribe("window-restored", grow);
    const regrow = limitedTries(grow);
    const resized = () => {
      if (window.innerHeight < bar.collapsed + 100) regrow();
    };
    window.addEventListener("resize", resized);
    return () => {
      stop();
      window.removeEventListener("resize", resized);
    };
  }, [open, shell]);
}

// Whether a panel just shown may render: once its window has grown (see grow-wait.ts).
export function usePanelReady(shown: boolean): boolean {
  const shell = useShell();
  const [grown, setGrown] = useState(false);
  const [wasShown, setWasShown] = useState(shown);
  if (wasShown !== shown) {
    setWasShown(shown);
    if (!shown) setGrown(false);
  }
  useEffect(() => {
    if (!shown || !shell.desktop) return;
    const bar = assistWindow(shell);
    const own = shell.bridge.currentWindow();
    return waitForGrow({
      innerSize: () => own.innerSize(),
      scaleFactor: () => own.scaleFactor(),
      collapsed: bar.collapsed,
      regrow: () => void bar.heights.open(),
      ready: () => setGrown(true),
      now: () => Date.now(),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      log: (line, detail) => {
        bar.log(line, detail);
        void shell.invoke("dev_log", { line }).catch(() => {});
      },
    });
  }, [shown, shell]);
  return shown && (grown || !shell.desktop);
}

// Whether the bar rests on the screen's bottom margin.
export function useDocked(): boolean {
  const bar = useAssistWindow();
  return useSyncExternalStore(
    (listener) => {
      window.addEventListener(dockedEvent, listener);
      return () => window.removeEventListener(dockedEvent, listener);
    },
    () => bar.dock.docked,
  );
}

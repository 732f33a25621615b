// The product walkthrough in one window: the hub tour in the summary window, the assist bar
// tour in the main window. It starts the tour when its time comes, shows the current step
// (the highlight and the card), blocks page scrolling while it runs, and hands the hub tour
// over to the assist bar by starting a meeting.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { nextMicDialogOutcome, walkthroughTrigger } from "../hub/mic-access";
import { replayEvent } from "../settings/walkthrough-replay";
import type { Shell } from "../shell/shell";
import { useShell } from "../shell/ShellContext";
import { finishHubPhase, micRequiredEvent, startAssistbarEvent } from "./hub-finish";
import { TourIcon } from "./icons";
import { type Box, cardWidth, highlightBox, placeCard } from "./placement";
import {
  modeActivatedEvent,
  modeCreatedEvent,
  type Phase,
  type Side,
  stepsOf,
  type TourPage,
  type TourStep,
} from "./steps";
import { Tour, doneEvent, skipEvent, tourCompleted } from "./tour";
import "./walkthrough.css";
import { tourBodyClass } from "./tour-flag";

export const hubStartDelayMs = 900;
export const anchorWaitMs = 1600;
export const followAfterShowMs = 900;
export const placementFrames = 28;
const blockedKeys = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// What the page shows while a tour runs: the body class (the tour-active flag the other
// screens read) and, for the assist bar, room above the bar for the card.
function setActive(phase: Phase, active: boolean): void {
  document.body.classList.toggle(tourBodyClass, active);
  if (phase !== "assistbar") return;
  const root = document.documentElement.style;
  if (active) {
    root.setProperty("--bv-bar-pad", "34px");
    root.setProperty("--bv-panel-top", "74px");
  } else {
    root.removeProperty("--bv-bar-pad");
    root.removeProperty("--bv-panel-top");
  }
}

function createTour(shell: Shell, phase: Phase): Tour {
  const emit = (event: string, payload?: unknown) => void shell.bridge.emit(event, payload).catch(() => {});
  return new Tour({
    phase,
    steps: stepsOf(phase),
    store: shell.store,
    emit: (event) => emit(event),
    setActive: (active) => setActive(phase, active),
    finish: (tour) => {
      if (phase === "assistbar") {
        tour.complete();
        return;
      }
      tour.end(false);
      void finishHubPhase({
        store: shell.store,
        invoke: (cmd, args) => shell.invoke(cmd, args),
        emit,
        listen: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
        wait: sleep,
        toast: (title, description, options) => void shell.toaster.show(title, description, options),
        log: (line, detail) => (detail === undefined ? console.warn(line) : console.warn(line, detail)),
        // The tour goes on when the user, in the dialog, goes on to start the meeting.
        micDialog: (check) => {
          const outcome = nextMicDialogOutcome(window);
          emit(micRequiredEvent, { check, trigger: walkthroughTrigger });
          return outcome;
        },
      });
    },
  });
}

const page: TourPage = {
  dispatch: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
  wait: sleep,
  exists: (selector) => document.querySelector(selector) !== null,
  scrollIntoView: (selector) => document.querySelector(selector)?.scrollIntoView({ block: "center" }),
  windowHeight: () => window.innerHeight,
};

const boxOf = (selector: string | undefined): Box | undefined => {
  const element = selector === undefined ? null : document.querySelector(selector);
  if (element === null) return undefined;
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

const sameBox = (a: Box | undefined, b: Box | undefined) =>
  a === b ||
  (a !== undefined &&
    b !== undefined &&
    a.left === b.left &&
    a.top === b.top &&
    a.width === b.width &&
    a.height === b.height);

async function anchorAppears(selector: string | undefined, alive: () => boolean): Promise<void> {
  if (selector === undefined) return;
  const until = Date.now() + anchorWaitMs;
  while (alive() && document.querySelector(selector) === null && Date.now() < until) await sleep(50);
}

// While a tour runs, the page does not scroll under it.
function useScrollBlock(running: boolean): void {
  useEffect(() => {
    if (!running) return;
    const stop = (event: Event) => event.preventDefault();
    const keys = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      const typing = target !== null && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
      if (!typing && blockedKeys.has(event.key)) event.preventDefault();
    };
    window.addEventListener("wheel", stop, { passive: false });
    window.addEventListener("touchmove", stop, { passive: false });
    window.addEventListener("keydown", keys);
    return () => {
      window.removeEventListener("wheel", stop);
      window.removeEventListener("touchmove", stop);
      window.removeEventListener("keydown", keys);
    };
  }, [running]);
}

// Puts the card where it fits, from its measured height.
function placeElement(element: HTMLDivElement | null, anchor: Box | undefined, side: Side, pinned: boolean): void {
  if (element === null) return;
  const win = { width: window.innerWidth, height: window.innerHeight };
  const width = cardWidth(win.width);
  const { left, top } = placeCard({
    window: win,
    card: { width, height: element.offsetHeight },
    ...(anchor === undefined ? {} : { anchor }),
    side,
    pinned,
  });
  element.style.width = `${width}px`;
  element.style.left = `${left}px`;
  element.style.top = `${top}px`;
}

function StepView({ tour, step, index }: { tour: Tour; step: TourStep; index: number }) {
  const [anchor, setAnchor] = useState<Box | undefined>(undefined);
  const [shown, setShown] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const anchorRef = useRef<Box | undefined>(undefined);
  const hub = tour.phase === "hub";

  const place = () => placeElement(card.current, anchorRef.current, step.side, !hub);
  const placeLatest = useRef(place);
  useEffect(() => {
    placeLatest.current = place;
  });

  useEffect(() => {
    let alive = true;
    const frames = new Set<number>();
    const frame = (callback: () => void) => {
      const id = requestAnimationFrame(() => {
        frames.delete(id);
        if (alive) callback();
      });
      frames.add(id);
    };
    const measure = () => {
      const next = boxOf(step.anchor);
      if (!sameBox(next, anchorRef.current)) {
        anchorRef.current = next;
        setAnchor(next);
      }
      placeLatest.current();
    };
    let preparing = true;
    const follow = () => {
      measure();
      if (preparing) frame(follow);
    };
    follow();
    const show = async () => {
      try {
        await step.beforeStep?.(page);
      } catch (error) {
        console.warn("[onboarding] beforeStep failed", error);
      }
      if (!alive) return;
      await anchorAppears(step.anchor, () => alive);
      if (!alive) return;
      preparing = false;
      measure();
      frame(() => setShown(true));
      const until = Date.now() + followAfterShowMs;
      const keep = () => {
        measure();
        if (Date.now() < until) frame(keep);
      };
      frame(keep);
    };
    void show();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      alive = false;
      for (const id of frames) cancelAnimationFrame(id);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [step]);

  // The card's height settles over a few frames (fonts, wrapping): place it again each one.
  useLayoutEffect(() => {
    if (!shown) return;
    placeLatest.current();
    let left = placementFrames;
    let id = 0;
    const again = () => {
      placeLatest.current();
      if (--left > 0) id = requestAnimationFrame(again);
    };
    id = requestAnimationFrame(again);
    return () => cancelAnimationFrame(id);
  }, [shown]);

  const win = { width: window.innerWidth, height: window.innerHeight };
  const hole = highlightBox(anchor, win);
  const holeStyle = { left: hole.left, top: hole.top, width: hole.width, height: hole.height };
  return (
    <div className={`bv-tour bv-tour--${tour.phase}`} data-step={step.id}>
      {hub ? (
        <>
          <div className={`bv-tour__dim${step.interactive === true ? " bv-tour__dim--through" : ""}`} />
          <div className="bv-tour__hole" style={holeStyle} />
        </>
      ) : (
        anchor !== undefined && <div className="bv-tour__glow" style={holeStyle} />
      )}
      {shown && (
        <div ref={card} className="bv-tour__card" role="dialog" aria-label={step.title} data-assist-hit="">
          <button
            type="button"
            className="bv-tour__close"
            aria-label="Skip walkthrough"
            title="Skip walkthrough"
            onClick={() => tour.skip()}
          >
            ×
          </button>
          <span className="bv-tour__icon">
            <TourIcon name={step.icon} />
          </span>
          <h2 className="bv-tour__title">{step.title}</h2>
          <p className="bv-tour__body">{step.body}</p>
          <div className="bv-tour__footer">
            <div className="bv-tour__dots" aria-hidden="true">
              {tour.steps.map((s, i) => (
                <span key={s.id} className={`bv-tour__dot${i === index ? " bv-tour__dot--current" : ""}`} />
              ))}
            </div>
            <button type="button" className="bv-button bv-tour__skip" onClick={() => tour.skip()}>
              Skip
            </button>
            {tour.showsNext() && (
              <button type="button" className="bv-button bv-button--primary" onClick={() => tour.next()}>
                {tour.nextLabel()}
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

export function Walkthrough({ phase }: { phase: Phase }) {
  const shell = useShell();
  const tour = useMemo(() => createTour(shell, phase), [shell, phase]);
  const state = useSyncExternalStore(
    (listener) => tour.subscribe(listener),
    () => tour.state(),
  );
  useScrollBlock(state.running);

  useEffect(() => {
    const stops = [
      shell.bridge.subscribe(skipEvent, () => tour.heardEnd()),
      shell.bridge.subscribe(doneEvent, () => tour.heardEnd()),
    ];
    const onPageEvent = (event: Event) => tour.pageEvent(event.type);
    window.addEventListener(modeCreatedEvent, onPageEvent);
    window.addEventListener(modeActivatedEvent, onPageEvent);
    if (phase === "hub") {
      const start = () => tour.start();
      window.addEventListener(replayEvent, start);
      const timer = tourCompleted(shell.store) ? undefined : setTimeout(start, hubStartDelayMs);
      stops.push(() => {
        clearTimeout(timer);
        window.removeEventListener(replayEvent, start);
      });
    } else {
      stops.push(shell.bridge.subscribe(startAssistbarEvent, () => tour.start()));
    }
    return () => {
      for (const stop of stops) stop();
      window.removeEventListener(modeCreatedEvent, onPageEvent);
      window.removeEventListener(modeActivatedEvent, onPageEvent);
      tour.end(false);
    };
  }, [shell, phase, tour]);

  const step = tour.step();
  if (step === undefined) return null;
  return createPortal(<StepView key={state.index} tour={tour} step={step} index={state.index} />, document.body);
}

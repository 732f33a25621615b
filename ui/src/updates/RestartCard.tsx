// The card that offers to restart into a ready update: "Later", "Restart", and a bar that
// runs down over 30 s, after which the card restarts by itself. The countdown holds while
// the pointer rests on the card.
import { useEffect, useRef, useState } from "react";
import type { Countdown } from "./countdown";
import { startCountdown } from "./countdown";
import { countdownMs } from "./restart-prompt";
import "./updates.css";

export interface RestartCardProps {
  version: string;
  message?: string;
  onLater: () => void;
  onRestart: () => void;
}

export function RestartCard(props: RestartCardProps) {
  const [paused, setPaused] = useState(false);
  const countdown = useRef<Countdown | null>(null);
  const restart = useRef(props.onRestart);
  useEffect(() => {
    restart.current = props.onRestart;
  });
  useEffect(() => {
    const running = startCountdown(
      {
        now: () => Date.now(),
        setTimer: (callback, ms) => setTimeout(callback, ms),
        clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
      countdownMs,
      () => restart.current(),
    );
    countdown.current = running;
    return () => running.stop();
  }, []);

  // A choice ends the countdown at once: the card stays on screen a moment while it leaves,
  // and a countdown running out then would restart after "Later".
  const decide = (choice: () => void) => {
    countdown.current?.stop();
    choice();
  };

  const hold = (on: boolean) => {
    if (on) countdown.current?.pause();
    else countdown.current?.resume();
    setPaused(on);
  };

  return (
    <div
      className="bv-update-card"
      role="region"
      aria-label="Update ready"
      onMouseEnter={() => hold(true)}
      onMouseLeave={() => hold(false)}
    >
      <div className="bv-update-card__head">
        <strong className="bv-update-card__title">Update ready</strong>
        <span className="bv-update-badge">{`v${props.version}`}</span>
      </div>
      {props.message !== undefined && <p className="bv-update-card__message">{props.message}</p>}
      <div className="bv-update-card__actions">
        <button type="button" className="bv-update-card__later" onClick={() => decide(props.onLater)}>
          Later
        </button>
        <button type="button" className="bv-update-card__restart" onClick={() => decide(props.onRestart)}>
          Restart
        </button>
      </div>
      <div className="bv-update-card__track" aria-hidden="true">
        <div
          className="bv-update-card__bar"
          style={{ animationDuration: `${countdownMs}ms`, animationPlayState: paused ? "paused" : "running" }}
        />
      </div>
    </div>
  );
}

// The live meeting state of the summary window as a React value (see live-meeting.ts).
import { useEffect, useRef, useState } from "react";
import { windowLabel } from "../bridge";
import type { MeetingState } from "../meeting/meeting-clock";
import { useEvent, useShell } from "../shell/ShellContext";
import { LiveMeetingWatch, inactiveMeeting } from "./live-meeting";

const timers = {
  setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (callback: () => void, ms: number) => setInterval(callback, ms),
  clearInterval: (handle: unknown) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export function useLiveMeeting(): MeetingState {
  const { bridge, desktop } = useShell();
  const [state, setState] = useState<MeetingState>(inactiveMeeting);
  const watch = useRef<LiveMeetingWatch | null>(null);
  useEvent<unknown>("meeting-state-changed", (payload) => watch.current?.onAnnouncement(payload));
  // Runs after the listener above is installed, so the first answer is heard.
  useEffect(() => {
    const w = new LiveMeetingWatch({
      clock: timers,
      query: () => {
        if (!desktop) return;
        bridge
          .emitTo(windowLabel("main"), "query-meeting-state")
          .catch((e: unknown) => console.warn("[Hub] query-meeting-state failed", e));
      },
      changed: setState,
    });
    watch.current = w;
    w.start();
    return () => {
      w.stop();
      watch.current = null;
    };
  }, [bridge, desktop]);
  return state;
}

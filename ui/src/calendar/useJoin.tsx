// "Join" for the calendar screens, over the window's bridge and the assist bar.
import { useCallback } from "react";
import { useShell } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import type { CalendarEvent } from "./events";
import { joinMeeting } from "./join";

export function useJoin(): (event: CalendarEvent) => Promise<void> {
  const shell = useShell();
  // "toggle-system-audio" starts the meeting; showing the bar must not ask for a second start.
  const { showAssistBarWithoutCapture } = useAppState();
  return useCallback(
    (event: CalendarEvent) =>
      joinMeeting(event, {
        desktop: shell.desktop,
        invoke: shell.invoke,
        openTab: (url) => void window.open(url, "_blank", "noopener"),
        emit: (name, payload) => shell.bridge.emit(name, payload),
        userEmail: async () => (await shell.currentUser.lookup())?.email,
        showAssistBar: showAssistBarWithoutCapture,
      }),
    [shell, showAssistBarWithoutCapture],
  );
}

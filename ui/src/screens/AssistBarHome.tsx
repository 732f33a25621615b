// The assist bar window's content: the live meeting view, with the voices named by the
// speaker-identity services. Its first showing starts the global shortcuts; while shown it
// drives its window (click-through, dragging, snapping back, tooltips, wheel scrolling).
import { useEffect } from "react";
import { useAssistBarWindow } from "../assist/window-hooks";
import { MeetingBar } from "../meeting/MeetingBar";
import { useShell } from "../shell/ShellContext";
import { startShortcuts } from "../shortcuts";
import { useSpeakerName } from "../speakers";

export default function AssistBarHome() {
  const shell = useShell();
  useEffect(() => startShortcuts(shell), [shell]);
  useAssistBarWindow();
  return <MeetingBar speakerNames={useSpeakerName()} />;
}

// The assist bar window's content: the live meeting view, with the voices named by the
// speaker-identity services. Its first showing starts the global shortcuts; while shown it
// publishes the areas that take the mouse.
import { useEffect } from "react";
import { useHitShapes } from "../assist/window-hooks";
import { MeetingBar } from "../meeting/MeetingBar";
import { useShell } from "../shell/ShellContext";
import { startShortcuts } from "../shortcuts";
import { useSpeakerName } from "../speakers";

export default function AssistBarHome() {
  const shell = useShell();
  useEffect(() => startShortcuts(shell), [shell]);
  useHitShapes();
  return <MeetingBar speakerNames={useSpeakerName()} />;
}

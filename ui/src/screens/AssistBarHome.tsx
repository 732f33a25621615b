// The assist bar window's content: the live meeting view, with the voices named by the
// speaker-identity services. Its first showing starts the global shortcuts.
import { useEffect } from "react";
import { MeetingBar } from "../meeting/MeetingBar";
import { useShell } from "../shell/ShellContext";
import { startShortcuts } from "../shortcuts";
import { useSpeakerName } from "../speakers";

export default function AssistBarHome() {
  const shell = useShell();
  useEffect(() => startShortcuts(shell), [shell]);
  return <MeetingBar speakerNames={useSpeakerName()} />;
}

// The assist panel as the assist bar shows it: the window's chat, the live meeting's
// transcript, and answers rendered as markdown.
import { useMemo } from "react";
import { meetingRuntime } from "../meeting/runtime";
import type { SpeakerNames } from "../meeting/presentation";
import { useShell } from "../shell/ShellContext";
import type { ChatController } from "./chat-controller";
import { PanelView } from "./PanelView";
import type { TranscriptSource } from "./TranscriptTab";
import { AnswerText } from "./wiring";

export function AssistPanel({ chat, names }: { chat: ChatController; names: SpeakerNames }) {
  const shell = useShell();
  const transcript = useMemo((): TranscriptSource => {
    const { controller, transcript: live } = meetingRuntime(shell);
    return {
      subscribe: (listener) => controller.subscribe(listener),
      version: () => controller.version(),
      lines: () => live.history,
      partials: () => [live.view.liveTranscripts.mic, live.view.liveTranscripts.speaker].filter((t) => t !== ""),
    };
  }, [shell]);
  return <PanelView chat={chat} transcript={transcript} names={names} Answer={AnswerText} />;
}

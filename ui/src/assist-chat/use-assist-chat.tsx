// The window's chat for the panel's views: attached while the panel is shown, and told the
// selected mode with its prompt (which Lumivar's agents use too) and who asks.
import { useEffect } from "react";
import { lumivarMode } from "../lumivar";
import { useShell, useSignIn } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import type { ChatController } from "./chat-controller";
import { modePrompt } from "./modes";
import { windowChat } from "./window-chat";

export function useAssistChat(): ChatController {
  const shell = useShell();
  const windowed = windowChat(shell);
  const { chat } = windowed;
  const { selectedMeetingMode, customModes, systemPrompt, assistProfile } = useAppState();
  const { user } = useSignIn();
  useEffect(() => windowed.attach(), [windowed]);
  useEffect(() => {
    const prompt = modePrompt(systemPrompt, selectedMeetingMode, customModes, assistProfile);
    chat.setMode(selectedMeetingMode, prompt);
    lumivarMode(shell).set(selectedMeetingMode, prompt);
  }, [chat, shell, selectedMeetingMode, customModes, systemPrompt, assistProfile]);
  const accountName = typeof user?.name === "string" && user.name.trim() !== "" ? user.name.trim() : null;
  useEffect(() => {
    windowed.setProfile({ userProfile: assistProfile, accountName });
  }, [windowed, assistProfile, accountName]);
  return chat;
}

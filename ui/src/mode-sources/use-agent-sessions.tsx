// The hook behind the section's agent sessions: shown while Lumivar is on and the mode has
// folders, it keeps the folders' attached chats (reloaded when a folder is connected or
// disconnected) and which folder's attach dialog is open.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useLumivarEnabled } from "../lumivar/use-lumivar-enabled";
import { isMac } from "../permissions/gate";
import { useShell } from "../shell/ShellContext";
import type { ModeDirectory } from "./rows";
import type { AttachmentsState } from "./session-attachments";
import { SessionAttachments } from "./session-attachments";

export interface AgentSessions {
  shown: boolean;
  state: AttachmentsState;
  controller: SessionAttachments;
  // Folder paths keep their case on macOS only.
  macos: boolean;
  // The folder whose attach dialog is open.
  picking: ModeDirectory | undefined;
  pick(folder: ModeDirectory | undefined): void;
}

export function useAgentSessions(directories: readonly ModeDirectory[]): AgentSessions {
  const shell = useShell();
  const enabled = useLumivarEnabled();
  const [controller] = useState(
    () =>
      new SessionAttachments({
        invoke: (cmd, args) => shell.invoke(cmd, args),
        warn: (message, error) => (error === undefined ? console.warn(message) : console.warn(message, error)),
      }),
  );
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.state(),
  );
  const [picked, pick] = useState<ModeDirectory | undefined>(undefined);
  const shown = enabled && directories.length > 0;
  const folderIds = shown ? directories.map((folder) => folder.id).join("\n") : "";
  useEffect(() => controller.setFolders(folderIds === "" ? [] : folderIds.split("\n")), [controller, folderIds]);
  // A dialog whose folder went away (or with Lumivar switched off) is not shown.
  const picking = shown && picked !== undefined ? directories.find((folder) => folder.id === picked.id) : undefined;
  const macos = isMac(shell.platform);
  return useMemo(
    () => ({ shown, state, controller, macos, picking, pick }),
    [shown, state, controller, macos, picking],
  );
}

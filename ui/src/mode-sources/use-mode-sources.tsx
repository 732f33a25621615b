// The hook that keeps one mode's knowledge sources for the modes manager: a controller
// per editor, pointed at the edited mode and fed the back end's events while mounted.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useEvent, useShell } from "../shell/ShellContext";
import { SourcesController } from "./controller";
import { fileStatusEvent, indexStatusEvent, syncUpdatedEvent } from "./events";
import type { ModeSourcesHandle } from "./sources-api";

export function useModeSources(modeId: string | undefined): ModeSourcesHandle {
  const shell = useShell();
  const [controller] = useState(
    () =>
      new SourcesController({
        invoke: (cmd, args) => shell.invoke(cmd, args),
        toaster: shell.toaster,
        now: () => Date.now(),
        warn: (message, error) => (error === undefined ? console.warn(message) : console.warn(message, error)),
      }),
  );
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.state(),
  );
  useEffect(() => controller.setMode(modeId), [controller, modeId]);
  useEvent(fileStatusEvent, (payload) => controller.onFileStatus(payload));
  useEvent(indexStatusEvent, (payload) => controller.onIndexStatus(payload));
  useEvent(syncUpdatedEvent, (payload) => controller.onSyncUpdated(payload));
  return useMemo(
    () => ({
      fileCount: state.files.length,
      uploading: state.uploading,
      attachFiles: (id: string) => controller.attachFiles(id),
      createFile: (id: string) => controller.openNote(id),
      state,
      controller,
    }),
    [controller, state],
  );
}

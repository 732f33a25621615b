// The window's file browser for the section's views: attached while they are shown.
import { useEffect, useSyncExternalStore } from "react";
import { useShell } from "../../shell/ShellContext";
import type { FilesController, FilesState } from "./controller";
import { windowFiles } from "./window-files";

export function useFiles(): { files: FilesController; state: FilesState } {
  const files = windowFiles(useShell());
  const state = useSyncExternalStore(
    (listener) => files.subscribe(listener),
    () => files.state(),
  );
  useEffect(() => files.attach(), [files]);
  return { files, state };
}

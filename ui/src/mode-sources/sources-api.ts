// What the modes manager sees of a mode's knowledge sources (see index.ts).
import type { SourcesController, SourcesState } from "./controller";

export interface ModeSources {
  // Files of the edited mode, pending uploads included.
  fileCount: number;
  // An upload batch runs.
  uploading: boolean;
  // The "Documents" picker, then each chosen file's "Attaching…" toast and upload.
  attachFiles(modeId: string): Promise<void>;
  // Opens the "New Markdown File" dialog for that mode.
  createFile(modeId: string): void;
}

// The object useModeSources answers: the section renders from its state and controller.
export interface ModeSourcesHandle extends ModeSources {
  readonly state: SourcesState;
  readonly controller: SourcesController;
}

export function isSourcesHandle(sources: ModeSources): sources is ModeSourcesHandle {
  return "controller" in sources && "state" in sources;
}

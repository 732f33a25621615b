// The knowledge sources of the mode being edited: its uploaded files and connected
// folders, loaded whenever the edited mode changes and kept current by the back end's
// events; uploads (dropped files in batches, picked files one by one), removal, folder
// connection, new Markdown files and previews. Views read state() and call the methods;
// every failure is logged and shown with the section's own words.
//
// Answers that arrive after the edited mode changed are dropped (the new mode loads its
// own lists), and a list answer never overwrites a newer one of the same kind.
import { errorText } from "../shell/command-error";
import type { ToastOptions } from "../shell/toasts";
import type { FileStatusEvent } from "./events";
import { readFileStatusEvent, readSyncModeId } from "./events";
import type { FileContent } from "./file-content";
import { readFileContent } from "./file-content";
import type { IndexProgress } from "./folder-progress";
import { failedCount, nextProgress, readIndexEvent } from "./folder-progress";
import type { ModeDirectory, ModeFile } from "./rows";
import {
  acceptedExtensions,
  baseName,
  isPending,
  placeholderRow,
  readList,
  readModeDirectory,
  readModeFile,
} from "./rows";
import type { Notice } from "./texts";
import {
  alreadyAttachedMs,
  attachingToastId,
  attachingToastPrefix,
  fileToastId,
  folderFileToastId,
  folderToastMs,
  isFileLimitError,
  isStorageCapError,
  notices,
} from "./texts";
import { dropSelection, planUpload } from "./upload-plan";

export interface SourcesToaster {
  show(title: string, description: string, options?: ToastOptions): Promise<void>;
  showError(title: string, description: string, options?: ToastOptions): Promise<void>;
  dismiss(id: string): void;
}

export interface SourcesDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  toaster: SourcesToaster;
  now(): number;
  warn(message: string, error?: unknown): void;
}

export interface SourcesState {
  // Undefined for a new, unsaved mode.
  modeId: string | undefined;
  // Newest first; rows of running uploads (see rows.ts) included.
  files: readonly ModeFile[];
  directories: readonly ModeDirectory[];
  // Per folder id, while it is being indexed.
  progress: Readonly<Record<string, IndexProgress>>;
  loading: boolean;
  // True once the edited mode's first load ended.
  loaded: boolean;
  // The last failure worth showing under the section.
  error: string | undefined;
  // An upload batch runs.
  uploading: boolean;
  // A folder is being connected.
  connecting: boolean;
  // The mode whose "New Markdown File" dialog is open.
  noteModeId: string | undefined;
}

export const dialogOpenCommand = "plugin:dialog|open";
export const documentsFilter = { name: "Documents", extensions: [...acceptedExtensions] };

const initialState: SourcesState = {
  modeId: undefined,
  files: [],
  directories: [],
  progress: {},
  loading: false,
  loaded: false,
  error: undefined,
  uploading: false,
  connecting: false,
  noteModeId: undefined,
};

// The paths a file or folder dialog answered: a list, one path, or nothing (cancelled).
export function pickedPaths(answer: unknown): string[] {
  if (typeof answer === "string") return answer === "" ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

export class SourcesController {
  #state: SourcesState = initialState;
  readonly #listeners = new Set<() => void>();
  readonly #deps: SourcesDeps;
  // Bumped whenever the edited mode changes.
  #generation = 0;
  #fileLoads = 0;
  #folderLoads = 0;
  // The "Attaching…" toasts still shown, by id.
  readonly #attaching = new Set<string>();

  constructor(deps: SourcesDeps) {
    this.#deps = deps;
  }

  state(): SourcesState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(change: Partial<SourcesState>): void {
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }

  #show(notice: Notice, options: ToastOptions = {}): void {
    void this.#deps.toaster.show(notice[0], notice[1], options);
  }

  #showError(notice: Notice, options: ToastOptions = {}): void {
    void this.#deps.toaster.showError(notice[0], notice[1], options);
  }

  #dismissAttaching(id: string): void {
    this.#attaching.delete(id);
    this.#deps.toaster.dismiss(id);
  }

  #isCurrent(generation: number): boolean {
    return generation === this.#generation;
  }

  // Rows of running uploads stay in front of a freshly loaded list.
  #withPending(rows: readonly ModeFile[]): ModeFile[] {
    return [...this.#state.files.filter(isPending), ...rows];
  }

  // Adds an answered row unless the list already has it (a reload or an event may have
  // brought a newer copy first).
  #putFile(row: ModeFile, replacing?: string): void {
    const files = this.#state.files.filter((file) => file.id !== replacing);
    if (files.some((file) => file.id === row.id)) {
      this.#set({ files });
      return;
    }
    const at = replacing === undefined ? -1 : this.#state.files.findIndex((file) => file.id === replacing);
    this.#set({ files: at < 0 ? [row, ...files] : [...files.slice(0, at), row, ...files.slice(at)] });
  }

  // Loads the new mode's files and folders; nothing for a new, unsaved mode.
  setMode(modeId: string | undefined): void {
    if (modeId === this.#state.modeId) return;
    this.#generation++;
    this.#set({ modeId, files: [], directories: [], progress: {}, loading: false, loaded: false, error: undefined });
    if (modeId !== undefined) void this.reload();
  }

  async reload(): Promise<void> {
    const modeId = this.#state.modeId;
    if (modeId === undefined) return;
    const generation = this.#generation;
    const fileLoad = ++this.#fileLoads;
    const folderLoad = ++this.#folderLoads;
    this.#set({ loading: true, error: undefined });
    try {
      const [fileAnswer, folderAnswer] = await Promise.all([
        this.#deps.invoke("list_mode_files", { modeId }),
        this.#deps.invoke("list_mode_directories", { modeId }),
      ]);
      const files = readList(fileAnswer, readModeFile);
      const directories = readList(folderAnswer, readModeDirectory);
      if (files === undefined || directories === undefined) throw new Error("the lists could not be read");
      if (!this.#isCurrent(generation)) return;
      const change: Partial<SourcesState> = {};
      if (fileLoad === this.#fileLoads) change.files = this.#withPending(files);
      if (folderLoad === this.#folderLoads) change.directories = directories;
      this.#set(change);
    } catch (error) {
      this.#deps.warn(`[ModeSources] sources of mode ${modeId} not loaded`, error);
      if (this.#isCurrent(generation)) this.#set({ error: errorText(error) });
    } finally {
      if (this.#isCurrent(generation)) this.#set({ loading: false, loaded: true });
    }
  }

  async #reloadFiles(): Promise<void> {
    const modeId = this.#state.modeId;
    if (modeId === undefined) return;
    const generation = this.#generation;
    const load = ++this.#fileLoads;
    try {
      const files = readList(await this.#deps.invoke("list_mode_files", { modeId }), readModeFile);
      if (files === undefined) throw new Error("the file list could not be read");
      if (this.#isCurrent(generation) && load === this.#fileLoads) this.#set({ files: this.#withPending(files) });
    } catch (error) {
      this.#deps.warn(`[ModeSources] files of mode ${modeId} not reloaded`, error);
      if (this.#isCurrent(generation)) this.#set({ error: errorText(error) });
    }
  }

  async #reloadFolders(): Promise<void> {
    const modeId = this.#state.modeId;
    if (modeId === undefined) return;
    const generation = this.#generation;
    const load = ++this.#folderLoads;
    try {
      const directories = readList(await this.#deps.invoke("list_mode_directories", { modeId }), readModeDirectory);
      if (directories === undefined) throw new Error("the folder list could not be read");
      if (this.#isCurrent(generation) && load === this.#folderLoads) this.#set({ directories });
    } catch (error) {
      this.#deps.warn(`[ModeSources] folders of mode ${modeId} not reloaded`, error);
      if (this.#isCurrent(generation)) this.#set({ error: errorText(error) });
    }
  }

  // "mode-file-status-changed": a stored file's ingest moved on.
  onFileStatus(payload: unknown): void {
    const event = readFileStatusEvent(payload);
    if (event === undefined) {
      this.#deps.warn("[ModeSources] unreadable file status event", payload);
      return;
    }
    const modeId = this.#state.modeId;
    if (modeId === undefined || event.modeId !== modeId) return;
    const file = this.#state.files.find((row) => row.id === event.fileId);
    if (file === undefined) this.#unlistedFileStatus(modeId, event);
    else this.#listedFileStatus(modeId, file, event);
  }

  #listedFileStatus(modeId: string, file: ModeFile, event: FileStatusEvent): void {
    this.#dismissAttaching(attachingToastId(modeId, file.filename));
    const id = fileToastId(file.id);
    if (event.status === "ready")
      this.#show(notices.indexed(file.filename, event.charCount), { id, variant: "success" });
    else if (event.status === "attached")
      this.#show(notices.keptWithoutText(file.filename), { id, variant: "warning" });
    else if (event.status === "failed") this.#showError(notices.parseFailed(file.filename, event.errorMessage), { id });
    this.#set({
      files: this.#state.files.map((row) =>
        row.id !== file.id
          ? row
          : { ...row, status: event.status, charCount: event.charCount, errorMessage: event.errorMessage },
      ),
    });
  }

  // A file this list does not know yet (attached while its answer was still on the way,
  // or from another window): the list is loaded again.
  #unlistedFileStatus(modeId: string, event: FileStatusEvent): void {
    void this.#reloadFiles();
    const prefix = attachingToastPrefix(modeId);
    for (const id of [...this.#attaching]) if (id.startsWith(prefix)) this.#dismissAttaching(id);
    const id = fileToastId(event.fileId);
    if (event.status === "ready") this.#show(notices.unlistedIndexed(event.charCount), { id, variant: "success" });
    else if (event.status === "attached") this.#show(notices.unlistedKeptWithoutText, { id, variant: "warning" });
    else if (event.status === "failed") this.#showError(notices.unlistedFailed(event.errorMessage), { id });
  }

  // "directory-index-status-changed": a connected folder's indexing moved on.
  onIndexStatus(payload: unknown): void {
    const event = readIndexEvent(payload);
    if (event === undefined) {
      this.#deps.warn("[ModeSources] unreadable folder index event", payload);
      return;
    }
    if (this.#state.modeId === undefined || event.modeId !== this.#state.modeId) return;
    switch (event.status) {
      case "failed":
        this.#showError(notices.folderFileFailed(event.relativePath, event.errorMessage), {
          id: folderFileToastId(event.fileId),
        });
        break;
      case "indexed":
        this.#show(notices.folderIndexed(event.total), { duration: folderToastMs.indexed, variant: "success" });
        break;
      case "indexed_with_errors":
        this.#showError(notices.folderIndexedWithErrors(event.indexed, failedCount(event)), {
          duration: folderToastMs.indexedWithErrors,
        });
        break;
      case "index_failed":
        this.#showError(notices.folderIndexFailed(event.errorMessage));
        break;
    }
    const progress = { ...this.#state.progress };
    const next = nextProgress(progress[event.directoryId], event);
    if (next === undefined) delete progress[event.directoryId];
    else progress[event.directoryId] = next;
    this.#set({ progress });
  }

  // "directory-sync-updated": a folder's sync time or exclusions changed.
  onSyncUpdated(payload: unknown): void {
    const modeId = readSyncModeId(payload);
    if (modeId === undefined) {
      this.#deps.warn("[ModeSources] unreadable folder sync event", payload);
      return;
    }
    if (modeId === this.#state.modeId) void this.#reloadFolders();
  }

  // Files dropped on the window: the accepted kinds not attached yet are uploaded.
  drop(paths: readonly string[]): void {
    if (this.#state.modeId === undefined) return;
    if (this.#state.uploading) {
      this.#deps.warn("[ModeSources] files dropped while an upload runs were ignored");
      return;
    }
    const selection = dropSelection(
      paths,
      this.#state.files.map((file) => file.filename),
    );
    if (selection.skipped > 0) {
      this.#show(notices.alreadyAttached(selection.skipped), { duration: alreadyAttachedMs });
    }
    if (selection.paths.length > 0) void this.uploadPaths(selection.paths);
  }

  // One batch at a time: the files in turn, each shown as a placeholder row while it runs.
  async uploadPaths(paths: readonly string[]): Promise<void> {
    const modeId = this.#state.modeId;
    if (modeId === undefined) return;
    if (this.#state.uploading) {
      this.#deps.warn("[ModeSources] a second upload batch was ignored");
      return;
    }
    const generation = this.#generation;
    const plan = planUpload(
      paths,
      this.#state.files.map((file) => file.filename),
      this.#state.files.length,
    );
    if (plan.skipped > 0) this.#show(notices.alreadyAttached(plan.skipped), { duration: alreadyAttachedMs });
    if (plan.limit === "full") {
      this.#showError(notices.modeFull);
      return;
    }
    if (plan.limit !== undefined) this.#showError(notices.roomFor(plan.limit));
    if (plan.upload.length === 0) return;
    this.#set({ uploading: true, error: undefined });
    let firstError: string | undefined;
    try {
      for (const srcPath of plan.upload) {
        const placeholder = placeholderRow(modeId, baseName(srcPath), this.#deps.now());
        if (this.#isCurrent(generation)) this.#set({ files: [placeholder, ...this.#state.files] });
        try {
          const row = readModeFile(await this.#deps.invoke("upload_mode_file", { modeId, srcPath }));
          if (row === undefined) throw new Error("the uploaded file's row could not be read");
          if (this.#isCurrent(generation)) this.#putFile(row, placeholder.id);
        } catch (error) {
          const text = errorText(error);
          this.#deps.warn(`[ModeSources] ${srcPath} not uploaded`, error);
          if (this.#isCurrent(generation)) {
            firstError ??= text;
            this.#set({ files: this.#state.files.filter((file) => file.id !== placeholder.id), error: firstError });
          }
          if (isFileLimitError(text)) {
            this.#showError(notices.modeFull);
            break;
          }
          if (isStorageCapError(text)) this.#showError(notices.storageFull);
          else this.#showError(notices.uploadFailed(text));
        }
      }
    } finally {
      this.#set({ uploading: false });
    }
  }

  // The editor's "Attach file": the document picker, then each chosen file with its
  // "Attaching…" toast, which stays until the file's ingest result arrives.
  async attachFiles(modeId: string): Promise<void> {
    if (this.#state.uploading) {
      this.#deps.warn("[ModeSources] attaching while an upload runs was ignored");
      return;
    }
    let answer: unknown;
    try {
      answer = await this.#deps.invoke(dialogOpenCommand, { options: { multiple: true, filters: [documentsFilter] } });
    } catch (error) {
      this.#deps.warn("[ModeSources] the file picker failed", error);
      return;
    }
    const paths = pickedPaths(answer);
    if (paths.length === 0) return;
    if (this.#state.uploading) {
      this.#deps.warn("[ModeSources] picked files ignored: another upload started meanwhile");
      return;
    }
    this.#set({ uploading: true });
    try {
      for (const srcPath of paths) {
        const name = baseName(srcPath);
        const id = attachingToastId(modeId, name);
        this.#attaching.add(id);
        this.#show(notices.attaching(name), { id, persistent: true });
        try {
          const row = readModeFile(await this.#deps.invoke("upload_mode_file", { modeId, srcPath }));
          if (row === undefined) throw new Error("the uploaded file's row could not be read");
          if (modeId === this.#state.modeId) this.#putFile(row);
        } catch (error) {
          const text = errorText(error);
          this.#deps.warn(`[ModeSources] ${srcPath} not attached`, error);
          this.#dismissAttaching(id);
          if (isStorageCapError(text)) this.#showError(notices.storageFull);
          else this.#showError(notices.uploadFailed(text));
        }
      }
    } finally {
      this.#set({ uploading: false });
    }
  }

  async removeFile(file: ModeFile): Promise<void> {
    const generation = this.#generation;
    try {
      await this.#deps.invoke("delete_mode_file", { fileId: file.id });
      if (this.#isCurrent(generation)) this.#set({ files: this.#state.files.filter((row) => row.id !== file.id) });
    } catch (error) {
      const text = errorText(error);
      this.#deps.warn(`[ModeSources] ${file.filename} not removed`, error);
      if (this.#isCurrent(generation)) this.#set({ error: text });
      this.#showError(notices.removeFailed(text));
    }
  }

  // The folder picker, then the chosen folder connected to the edited mode.
  async connectDirectory(): Promise<void> {
    const modeId = this.#state.modeId;
    if (modeId === undefined) {
      this.#show(notices.saveModeFirst);
      return;
    }
    if (this.#state.connecting) return;
    const generation = this.#generation;
    this.#set({ connecting: true });
    try {
      let answer: unknown;
      try {
        answer = await this.#deps.invoke(dialogOpenCommand, { options: { directory: true } });
      } catch (error) {
        this.#deps.warn("[ModeSources] the folder picker failed", error);
        this.#showError(notices.pickerFailed(errorText(error)));
        return;
      }
      const dirPath = pickedPaths(answer)[0];
      if (dirPath === undefined) return;
      try {
        const folder = readModeDirectory(await this.#deps.invoke("connect_directory", { modeId, dirPath }));
        if (folder === undefined) throw new Error("the connected folder's row could not be read");
        if (this.#isCurrent(generation)) {
          const others = this.#state.directories;
          const at = others.findIndex((row) => row.id === folder.id);
          this.#set({ directories: at < 0 ? [folder, ...others] : others.map((row, i) => (i === at ? folder : row)) });
        }
        this.#show(notices.folderConnected(folder.fileCount), {
          duration: folderToastMs.connected,
          variant: "success",
        });
      } catch (error) {
        this.#deps.warn(`[ModeSources] ${dirPath} not connected`, error);
        this.#showError(notices.connectFailed(errorText(error)));
      }
    } finally {
      this.#set({ connecting: false });
    }
  }

  async disconnectDirectory(folder: ModeDirectory): Promise<void> {
    const generation = this.#generation;
    try {
      await this.#deps.invoke("disconnect_mode_directory", { directoryId: folder.id });
      if (this.#isCurrent(generation)) {
        const progress = { ...this.#state.progress };
        delete progress[folder.id];
        this.#set({ directories: this.#state.directories.filter((row) => row.id !== folder.id), progress });
      }
      this.#show(notices.folderDisconnected, { variant: "success" });
    } catch (error) {
      this.#deps.warn(`[ModeSources] ${folder.dirPath} not disconnected`, error);
      this.#showError(notices.disconnectFailed(errorText(error)));
    }
  }

  openNote(modeId: string): void {
    this.#set({ noteModeId: modeId });
  }

  closeNote(): void {
    this.#set({ noteModeId: undefined });
  }

  // Stores a new Markdown file; true when it was created.
  async createNote(modeId: string, filename: string, content: string): Promise<boolean> {
    try {
      const row = readModeFile(await this.#deps.invoke("create_mode_markdown", { modeId, content, filename }));
      if (row === undefined) throw new Error("the created file's row could not be read");
      if (modeId === this.#state.modeId) this.#putFile(row);
      this.#show(notices.created(row.filename), { id: fileToastId(row.id), variant: "success" });
      return true;
    } catch (error) {
      const text = errorText(error);
      this.#deps.warn(`[ModeSources] ${filename} not created`, error);
      if (isFileLimitError(text)) this.#showError(notices.modeFull);
      else if (isStorageCapError(text)) this.#showError(notices.storageFull);
      else this.#showError(notices.createFailed(text));
      return false;
    }
  }

  // A stored file's content for its preview; undefined (after a notice) when it failed.
  async fileContent(file: ModeFile): Promise<FileContent | undefined> {
    try {
      const content = readFileContent(await this.#deps.invoke("get_mode_file_content", { fileId: file.id }));
      if (content === undefined) throw new Error("the file's content could not be read");
      return content;
    } catch (error) {
      this.#deps.warn(`[ModeSources] ${file.filename} not loaded`, error);
      this.#showError(notices.loadFailed(errorText(error)));
      return undefined;
    }
  }

  // Opens a stored file in the system's viewer.
  async openFile(file: ModeFile): Promise<void> {
    try {
      await this.#deps.invoke("open_mode_file", { fileId: file.id });
    } catch (error) {
      this.#deps.warn(`[ModeSources] ${file.filename} not opened`, error);
      this.#showError(notices.openFailed(errorText(error)));
    }
  }
}

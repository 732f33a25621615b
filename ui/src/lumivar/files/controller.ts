// The file browser screen's state and every change to it: where the user is (home or a
// folder) and has been, the listing with its order, selection, search, rename, menus,
// confirmations, the file clipboard flag, the preview beside the list and the file views
// opened inside the application. Views read state() and call the methods; every command
// failure lands in the error line.
//
// One controller lives per window for the life of the page, so the location and the open
// views survive leaving and re-entering the section; attach() is called while the section
// is shown (it watches the open folder and follows its changes) and its disposer stops the
// watch and any search.
//
// Answers are matched to the request that is still wanted: a listing that arrives after a
// newer navigation, a preview for a selection no longer shown and the messages of an older
// search are all dropped.
import { Channel } from "../../bridge/channel";
import { errorText } from "../../shell/command-error";
import { homeName, openFolderFirst, readAddress } from "./address";
import type { FolderLocation, History, Location } from "./history";
import { emptyHistory, folder, goBack, goForward, home, visit } from "./history";
import type { MenuAction } from "./menu";
import { baseName, samePath } from "./paths";
import type { SearchResults } from "./search";
import { applyMessage, noResults, searchDelayMs, startResults } from "./search";
import type { ClickKeys, Move, Selection } from "./selection";
import { click, emptySelection, keepExisting, move, only, selectAll } from "./selection";
import type { Sort, SortKey } from "./sort";
import { defaultSort, sortBy, visibleEntries } from "./sort";
import { listingCap } from "./status";
import { clipboardNotice, deleteQuestion, pathCopiedNotice, pathsText, planDrop } from "./transfer";
import { firstMatch, TypeAhead } from "./type-ahead";
import type { FsEntry, FsHome, FsListing, Preview } from "./types";
import { readClipboard, readHome, readListing, readOpenResult, readPreview, readSearchMessage } from "./types";

export const fsChangedEvent = "lumivar:fs-changed";
export const openUrlCommand = "plugin:opener|open_url";
export const noticeMs = 1800;

export interface FilesDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // Listens to a back-end event; returns the unsubscribe.
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
  writeText(text: string): Promise<void>;
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  platform: string;
  // Opens a terminal tab in a folder (`shell` null: the default shell). Absent where no
  // terminal tabs are hosted: terminal names typed in a folder then go as paths, and no
  // "Open in terminal" is offered.
  openTerminal?: (cwd: string, shell: string | null) => void;
}

export type Confirm =
  { kind: "delete"; paths: string[]; question: string } | { kind: "outside"; path: string; reason: string };

export type PreviewState =
  | { kind: "off" }
  | { kind: "empty" }
  | { kind: "several"; count: number }
  | { kind: "folder"; entry: FsEntry }
  | { kind: "loading"; entry: FsEntry }
  | { kind: "ready"; entry: FsEntry; preview: Preview }
  | { kind: "failed"; entry: FsEntry; error: string };

export interface FilesState {
  location: Location;
  home: FsHome | null;
  listing: FsListing | null;
  history: History;
  loading: boolean;
  sort: Sort;
  showHidden: boolean;
  showPreview: boolean;
  selection: Selection;
  // The search box's text and the results of the newest search.
  query: string;
  results: SearchResults;
  searching: boolean;
  rename: { path: string; text: string } | null;
  menu: { x: number; y: number; targets: string[]; folderTarget: boolean } | null;
  confirm: Confirm | null;
  clipboardHasPaths: boolean;
  error: string | null;
  notice: string | null;
  views: { paths: string[]; active: string | null };
  preview: PreviewState;
  // Raised to ask the view to focus the address bar or the search box.
  focus: { target: "address" | "search"; n: number } | null;
}

const initialState: FilesState = {
  location: home,
  home: null,
  listing: null,
  history: emptyHistory,
  loading: false,
  sort: defaultSort,
  showHidden: false,
  showPreview: false,
  selection: emptySelection,
  query: "",
  results: noResults,
  searching: false,
  rename: null,
  menu: null,
  confirm: null,
  clipboardHasPaths: false,
  error: null,
  notice: null,
  views: { paths: [], active: null },
  preview: { kind: "off" },
  focus: null,
};

// A search is shown while the box holds text in a folder.
export const searchShown = (state: FilesState): boolean =>
  state.location.kind === "folder" && state.query.trim() !== "";

// The entries the list shows, in order.
export function shownEntries(state: FilesState): FsEntry[] {
  const source = searchShown(state) ? state.results.entries : (state.listing?.entries ?? []);
  return visibleEntries(source, state.sort, state.showHidden);
}

export const openFolderPath = (state: FilesState): string | undefined =>
  state.location.kind === "folder" ? state.location.path : undefined;

// A listing never holds more than the back end's cap, even when more arrive.
function capped(listing: FsListing): FsListing {
  if (listing.entries.length <= listingCap) return listing;
  return { ...listing, entries: listing.entries.slice(0, listingCap), truncated: true };
}

export class FilesController {
  readonly #d: FilesDeps;
  readonly #listeners = new Set<() => void>();
  readonly #typeAhead: TypeAhead;
  #state: FilesState = initialState;
  // Raised by every navigation; an answer for an older one is dropped.
  #navigation = 0;
  #searchId = 0;
  #searchTimer: unknown = undefined;
  #noticeTimer: unknown = undefined;
  #previewRequest = 0;
  #attached = 0;
  #focusN = 0;

  constructor(deps: FilesDeps) {
    this.#d = deps;
    this.#typeAhead = new TypeAhead(() => deps.now());
  }

  state(): FilesState {
    return this.#state;
  }

  get homeName(): string {
    return homeName(this.#d.platform);
  }

  get platform(): string {
    return this.#d.platform;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(patch: Partial<FilesState>): void {
    this.#state = { ...this.#state, ...patch };
    for (const listener of [...this.#listeners]) listener();
  }

  #fail(error: unknown): void {
    this.#set({ error: errorText(error) || String(error) });
  }

  // While the section is shown: the home is read, the remembered folder listed and
  // watched, and its changes followed. The disposer stops the watch and any search.
  attach(): () => void {
    const attachment = ++this.#attached;
    const unsubscribe = this.#d.subscribe(fsChangedEvent, (payload) => this.#onChanged(payload));
    void this.#readHome();
    void this.#readClipboard();
    const at = this.#state.location;
    if (at.kind === "folder") void this.#list(at, "stay", false);
    return () => {
      unsubscribe();
      if (attachment !== this.#attached) return;
      this.#attached++;
      this.#navigation++;
      this.#stopSearch(this.#searchInUse());
      this.#set({ query: "", results: noResults, searching: false, menu: null, loading: false });
      this.#watch(null);
    };
  }

  // ---- navigation

  async #readHome(): Promise<void> {
    try {
      this.#set({ home: readHome(await this.#d.invoke("fs_home")) });
    } catch (error) {
      this.#fail(error);
    }
  }

  #watch(path: string | null): void {
    this.#d.invoke("fs_watch", { path }).catch((error: unknown) => this.#fail(error));
  }

  // Lists `to` and, when it answers, makes it the location. "push" records the place left
  // on the back list, "back" and "forward" take the history given, "stay" re-lists the
  // same place. A quiet listing shows no "Loading..." and keeps the selection.
  async #list(to: FolderLocation, how: "push" | "stay" | History, quiet: boolean): Promise<boolean> {
    const navigation = ++this.#navigation;
    if (!quiet) this.#set({ loading: true });
    let listing: FsListing | undefined;
    try {
      listing = readListing(await this.#d.invoke("fs_list", { path: to.path }));
      if (listing === undefined) throw new Error("The folder's listing could not be read.");
    } catch (error) {
      if (navigation === this.#navigation) {
        this.#set({ loading: false });
        this.#fail(error);
      }
      return false;
    }
    if (navigation !== this.#navigation) return false;
    const shown = capped(listing);
    const state = this.#state;
    const moved =
      how !== "stay" ||
      state.location.kind !== "folder" ||
      !samePath(state.location.path, shown.path, this.#d.platform);
    if (moved) {
      this.#leaveSearch();
      const history = how === "push" ? visit(state.history, state.location) : how === "stay" ? state.history : how;
      this.#set({
        location: folder(shown.path),
        listing: shown,
        history,
        loading: false,
        selection: emptySelection,
        rename: null,
        menu: null,
      });
      this.#typeAhead.reset();
    } else {
      this.#set({ listing: shown, loading: false });
      this.#set({
        selection: keepExisting(
          this.#state.selection,
          shownEntries(this.#state).map((e) => e.path),
        ),
      });
    }
    this.#watch(shown.path);
    this.#syncPreview();
    return true;
  }

  #showHome(history: History): void {
    this.#navigation++;
    this.#leaveSearch();
    this.#set({
      location: home,
      listing: null,
      history,
      loading: false,
      selection: emptySelection,
      rename: null,
      menu: null,
    });
    this.#watch(null);
    this.#syncPreview();
    if (this.#state.home === null) void this.#readHome();
  }

  goHome(): void {
    if (this.#state.location.kind === "home") return;
    this.#showHome(visit(this.#state.history, this.#state.location));
  }

  goTo(path: string): Promise<boolean> {
    return this.#list(folder(path), "push", false);
  }

  #goToPlace(to: Location, history: History): void {
    if (to.kind === "home") this.#showHome(history);
    else void this.#list(to, history, false);
  }

  back(): void {
    const step = goBack(this.#state.history, this.#state.location);
    if (step !== undefined) this.#goToPlace(step.to, step.history);
  }

  forward(): void {
    const step = goForward(this.#state.history, this.#state.location);
    if (step !== undefined) this.#goToPlace(step.to, step.history);
  }

  up(): void {
    const { location, listing } = this.#state;
    if (location.kind === "home") return;
    if (listing?.parent != null) void this.goTo(listing.parent);
    else this.goHome();
  }

  refresh(): void {
    const at = this.#state.location;
    if (at.kind === "home") void this.#readHome();
    else void this.#list(at, "stay", false);
  }

  #onChanged(payload: unknown): void {
    const at = this.#state.location;
    if (typeof payload !== "string" || at.kind !== "folder") return;
    if (samePath(payload, at.path, this.#d.platform)) void this.#list(at, "stay", true);
  }

  // The address bar's Enter. Answers whether the text was taken (the bar then closes).
  submitAddress(typed: string): boolean {
    const target = readAddress(typed, this.homeName);
    const at = this.#state.location;
    if (target.kind === "home") {
      this.goHome();
      return true;
    }
    if (target.kind === "terminal") {
      if (at.kind === "home") {
        this.#set({ error: openFolderFirst });
        return false;
      }
      if (this.#d.openTerminal !== undefined) {
        this.#d.openTerminal(at.path, target.shell);
        return true;
      }
    }
    void this.goTo(typed.trim());
    return true;
  }

  get canOpenTerminal(): boolean {
    return this.#d.openTerminal !== undefined;
  }

  // "Open in terminal": a terminal tab with the default shell in `path`, or in the open
  // folder.
  openTerminal(path: string | undefined = openFolderPath(this.#state)): void {
    if (path !== undefined) this.#d.openTerminal?.(path, null);
  }

  // ---- view options

  setSort(key: SortKey): void {
    this.#set({ sort: sortBy(this.#state.sort, key) });
  }

  setShowHidden(on: boolean): void {
    this.#set({ showHidden: on });
    this.#set({
      selection: keepExisting(
        this.#state.selection,
        shownEntries(this.#state).map((e) => e.path),
      ),
    });
    this.#syncPreview();
  }

  setShowPreview(on: boolean): void {
    this.#set({ showPreview: on });
    this.#syncPreview();
  }

  dismissError(): void {
    this.#set({ error: null });
  }

  requestFocus(target: "address" | "search"): void {
    this.#set({ focus: { target, n: ++this.#focusN } });
  }

  #notify(text: string): void {
    this.#d.clearTimer(this.#noticeTimer);
    this.#set({ notice: text });
    this.#noticeTimer = this.#d.setTimer(() => this.#set({ notice: null }), noticeMs);
  }

  // ---- selection

  #order(): string[] {
    return shownEntries(this.#state).map((entry) => entry.path);
  }

  #select(selection: Selection): void {
    this.#set({ selection });
    this.#syncPreview();
  }

  click(path: string, keys: ClickKeys): void {
    this.#select(click(this.#state.selection, this.#order(), path, keys));
  }

  selectAll(): void {
    this.#select(selectAll(this.#order()));
  }

  clearSelection(): void {
    this.#select(emptySelection);
  }

  move(how: Move, extend: boolean): void {
    this.#select(move(this.#state.selection, this.#order(), how, extend));
  }

  typeAhead(char: string): void {
    const prefix = this.#typeAhead.type(char);
    const match = firstMatch(shownEntries(this.#state), prefix);
    if (match !== undefined) this.#select(only(match.path));
  }

  // Escape: closes the menu, or else clears the selection.
  escape(): void {
    if (this.#state.menu !== null) this.closeMenu();
    else this.clearSelection();
  }

  selectedEntries(): FsEntry[] {
    const selected = new Set(this.#state.selection.paths);
    return shownEntries(this.#state).filter((entry) => selected.has(entry.path));
  }

  #entry(path: string): FsEntry | undefined {
    return shownEntries(this.#state).find((entry) => entry.path === path);
  }

  // ---- preview

  #syncPreview(): void {
    const state = this.#state;
    if (!state.showPreview) {
      this.#previewRequest++;
      if (state.preview.kind !== "off") this.#set({ preview: { kind: "off" } });
      return;
    }
    const selected = this.selectedEntries();
    const entry = selected.length === 1 ? (selected[0] as FsEntry) : undefined;
    const current = state.preview;
    // The preview of this file is shown or on its way.
    if (
      entry !== undefined &&
      !entry.isDir &&
      "entry" in current &&
      current.kind !== "folder" &&
      current.entry.path === entry.path
    ) {
      return;
    }
    const request = ++this.#previewRequest;
    if (entry === undefined) {
      this.#set({ preview: selected.length === 0 ? { kind: "empty" } : { kind: "several", count: selected.length } });
      return;
    }
    if (entry.isDir) {
      this.#set({ preview: { kind: "folder", entry } });
      return;
    }
    this.#set({ preview: { kind: "loading", entry } });
    this.#d.invoke("fs_preview", { path: entry.path }).then(
      (answer) => {
        if (request === this.#previewRequest)
          this.#set({ preview: { kind: "ready", entry, preview: readPreview(answer) } });
      },
      (error: unknown) => {
        if (request === this.#previewRequest)
          this.#set({ preview: { kind: "failed", entry, error: errorText(error) } });
      },
    );
  }

  // ---- opening

  // Enter or a double click: a folder is entered, a file opened inside when the
  // application can show it.
  async open(path?: string): Promise<void> {
    const target = path ?? (this.#state.selection.paths.length === 1 ? this.#state.selection.paths[0] : undefined);
    if (target === undefined) return;
    const entry = this.#entry(target);
    if (entry?.isDir === true) {
      await this.goTo(entry.path);
      return;
    }
    try {
      const result = readOpenResult(await this.#d.invoke("fs_open_inside", { path: target }));
      if (result.kind === "folder") await this.goTo(result.path);
      else if (result.kind === "view") this.openView(result.path);
      else this.#set({ confirm: { kind: "outside", path: target, reason: result.reason } });
    } catch (error) {
      this.#fail(error);
    }
  }

  openOutside(path: string): void {
    this.#d.invoke("fs_open", { path }).catch((error: unknown) => this.#fail(error));
  }

  // ---- file views

  // The bytes of a file for a viewer; `maxBytes` caps the read.
  async readBytes(path: string, maxBytes?: number): Promise<ArrayBuffer> {
    const answer = await this.#d.invoke("fs_read", { path, maxBytes: maxBytes ?? null });
    if (!(answer instanceof ArrayBuffer)) throw new Error("The file's content did not arrive.");
    return answer;
  }

  // The token under which the back end streams an audio or video file.
  async mediaToken(path: string): Promise<string> {
    const answer = await this.#d.invoke("fs_media_url", { path });
    if (typeof answer !== "string" || answer === "") throw new Error("The file can't be streamed.");
    return answer;
  }

  // A web or mail link from a document, opened in the user's browser.
  openUrl(url: string): void {
    this.#d.invoke(openUrlCommand, { url }).catch((error: unknown) => this.#fail(error));
  }

  openView(path: string): void {
    const { paths } = this.#state.views;
    this.#set({ views: { paths: paths.includes(path) ? paths : [...paths, path], active: path } });
  }

  // null shows the listing again.
  activateView(path: string | null): void {
    this.#set({ views: { ...this.#state.views, active: path } });
  }

  closeView(path: string): void {
    const { paths, active } = this.#state.views;
    this.#set({ views: { paths: paths.filter((p) => p !== path), active: active === path ? null : active } });
  }

  moveView(path: string, before: string | null): void {
    const { paths, active } = this.#state.views;
    if (!paths.includes(path) || path === before) return;
    const rest = paths.filter((p) => p !== path);
    const at = before === null ? rest.length : rest.indexOf(before);
    rest.splice(at < 0 ? rest.length : at, 0, path);
    this.#set({ views: { paths: rest, active } });
  }

  // ---- menus and confirmations

  // `entryPath` is the entry under the pointer, or null for empty space. An entry that is
  // not selected becomes the selection first.
  openMenu(entryPath: string | null, at: { x: number; y: number }): void {
    let targets: string[] = [];
    if (entryPath !== null) {
      if (!this.#state.selection.paths.includes(entryPath)) this.#select(only(entryPath));
      targets = [...this.#state.selection.paths];
    } else if (this.#state.selection.paths.length > 0) {
      this.#select(emptySelection);
    }
    const only1 = targets.length === 1 ? this.#entry(targets[0] as string) : undefined;
    this.#set({ menu: { ...at, targets, folderTarget: only1?.isDir === true } });
    void this.#readClipboard();
  }

  closeMenu(): void {
    if (this.#state.menu !== null) this.#set({ menu: null });
  }

  runMenu(action: MenuAction): void {
    const menu = this.#state.menu;
    if (menu === null) return;
    this.#set({ menu: null });
    const targets = menu.targets;
    const first = targets[0];
    switch (action) {
      case "refresh":
        return this.refresh();
      case "paste":
        return void this.paste();
      case "new-folder":
        return void this.create(true);
      case "new-text":
        return void this.create(false);
      case "copy-path": {
        const at = openFolderPath(this.#state);
        const paths = targets.length > 0 ? targets : at === undefined ? [] : [at];
        return void this.copyPaths(paths);
      }
      case "open":
        return void this.open(first);
      case "open-outside":
        if (first !== undefined) this.openOutside(first);
        return;
      case "cut":
        return void this.toClipboard(targets, true);
      case "copy":
        return void this.toClipboard(targets, false);
      case "paste-into":
        return void this.paste(first);
      case "rename":
        if (first !== undefined) this.startRename(first);
        return;
      case "delete":
        return void this.remove(false, targets);
      case "open-terminal":
        return this.openTerminal(first);
    }
  }

  async acceptConfirm(): Promise<void> {
    const confirm = this.#state.confirm;
    if (confirm === null) return;
    this.#set({ confirm: null });
    if (confirm.kind === "outside") this.openOutside(confirm.path);
    else await this.#delete(confirm.paths, true);
  }

  cancelConfirm(): void {
    this.#set({ confirm: null });
  }

  // ---- file actions

  async copyPaths(paths: readonly string[]): Promise<void> {
    if (paths.length === 0) return;
    try {
      await this.#d.writeText(pathsText(paths));
      this.#notify(pathCopiedNotice(paths.length));
    } catch (error) {
      this.#fail(error);
    }
  }

  async #readClipboard(): Promise<void> {
    try {
      const clipboard = readClipboard(await this.#d.invoke("fs_clipboard_get"));
      this.#set({ clipboardHasPaths: clipboard.paths.length > 0 });
    } catch (error) {
      this.#fail(error);
    }
  }

  async toClipboard(paths: readonly string[] = this.#state.selection.paths, cut = false): Promise<void> {
    if (paths.length === 0) return;
    try {
      await this.#d.invoke("fs_clipboard_set", { paths: [...paths], cut });
      this.#set({ clipboardHasPaths: true });
      this.#notify(clipboardNotice(paths.length, cut));
    } catch (error) {
      this.#fail(error);
    }
  }

  // Pastes into `dest`, or into the open folder (not during a search).
  async paste(dest?: string): Promise<void> {
    const at = openFolderPath(this.#state);
    const target = dest ?? (searchShown(this.#state) ? undefined : at);
    if (target === undefined) return;
    try {
      await this.#d.invoke("fs_paste", { dest: target });
    } catch (error) {
      this.#fail(error);
    }
    await this.#readClipboard();
    if (at !== undefined && samePath(target, at, this.#d.platform)) await this.#relist();
  }

  #relist(): Promise<boolean> {
    const at = this.#state.location;
    return at.kind === "folder" ? this.#list(at, "stay", true) : Promise.resolve(false);
  }

  // Delete (Shift: permanently, after a confirmation).
  async remove(permanent: boolean, paths: readonly string[] = this.#state.selection.paths): Promise<void> {
    if (paths.length === 0) return;
    if (!permanent) return this.#delete([...paths], false);
    const names = paths.map((path) => this.#entry(path)?.name ?? baseName(path));
    this.#set({ confirm: { kind: "delete", paths: [...paths], question: deleteQuestion(names) } });
  }

  async #delete(paths: string[], permanent: boolean): Promise<void> {
    try {
      await this.#d.invoke("fs_delete", { paths, permanent });
    } catch (error) {
      this.#fail(error);
      await this.#relist();
      return;
    }
    const gone = new Set(paths);
    const results = this.#state.results;
    this.#set({
      results: { ...results, entries: results.entries.filter((entry) => !gone.has(entry.path)) },
      selection: emptySelection,
    });
    this.#syncPreview();
    await this.#relist();
  }

  // New folder or text document in the open folder (not at home, not during a search);
  // the new entry is selected and put into rename mode once the listing shows it.
  async create(isFolder: boolean): Promise<void> {
    const dir = openFolderPath(this.#state);
    if (dir === undefined || searchShown(this.#state)) return;
    let created: unknown;
    try {
      created = await this.#d.invoke("fs_create", { dir, folder: isFolder });
    } catch (error) {
      this.#fail(error);
      return;
    }
    await this.#relist();
    if (typeof created !== "string") return;
    const entry = shownEntries(this.#state).find((e) => samePath(e.path, created, this.#d.platform));
    if (entry === undefined) return;
    this.#select(only(entry.path));
    this.#set({ rename: { path: entry.path, text: entry.name } });
  }

  startRename(path?: string): void {
    const target = path ?? (this.#state.selection.paths.length === 1 ? this.#state.selection.paths[0] : undefined);
    const entry = target === undefined ? undefined : this.#entry(target);
    if (entry === undefined) return;
    if (!this.#state.selection.paths.includes(entry.path)) this.#select(only(entry.path));
    this.#set({ rename: { path: entry.path, text: entry.name } });
  }

  setRenameText(text: string): void {
    const rename = this.#state.rename;
    if (rename !== null) this.#set({ rename: { ...rename, text } });
  }

  cancelRename(): void {
    if (this.#state.rename !== null) this.#set({ rename: null });
  }

  async commitRename(): Promise<void> {
    const rename = this.#state.rename;
    if (rename === null) return;
    this.#set({ rename: null });
    const entry = this.#entry(rename.path);
    if (entry !== undefined && rename.text === entry.name) return;
    let renamed: unknown;
    try {
      renamed = await this.#d.invoke("fs_rename", { path: rename.path, name: rename.text });
    } catch (error) {
      this.#fail(error);
      return;
    }
    if (typeof renamed !== "string") return;
    const results = this.#state.results;
    const name = baseName(renamed);
    this.#set({
      results: {
        ...results,
        entries: results.entries.map((e) => (e.path === rename.path ? { ...e, path: renamed, name } : e)),
      },
    });
    if (searchShown(this.#state)) {
      this.#select(only(renamed));
      return;
    }
    await this.#relist();
    const shown = shownEntries(this.#state).find((e) => samePath(e.path, renamed, this.#d.platform));
    if (shown !== undefined) this.#select(only(shown.path));
  }

  // A drop of dragged paths on a folder row or a breadcrumb.
  async drop(paths: readonly string[], dest: string, keys: { ctrl: boolean; alt: boolean }): Promise<void> {
    const plan = planDrop(paths, dest, keys, this.#d.platform);
    if (plan === undefined) return;
    try {
      await this.#d.invoke("fs_transfer", { paths: plan.paths, dest: plan.dest, copy: plan.copy });
    } catch (error) {
      this.#fail(error);
    }
    await this.#relist();
  }

  // ---- search

  // The search box's text: a search starts 300 ms after the last change; an empty box
  // cancels the running one.
  setQuery(text: string): void {
    this.#d.clearTimer(this.#searchTimer);
    const had = this.#searchInUse();
    this.#set({ query: text });
    const at = openFolderPath(this.#state);
    if (text.trim() === "" || at === undefined) {
      this.#stopSearch(had);
      this.#set({ results: noResults, searching: false, selection: emptySelection });
      this.#syncPreview();
      return;
    }
    this.#searchTimer = this.#d.setTimer(() => void this.#search(at, text), searchDelayMs);
  }

  async #search(path: string, query: string): Promise<void> {
    const id = ++this.#searchId;
    const channel = new Channel<unknown>((message) => {
      const read = readSearchMessage(message);
      if (read === undefined) return;
      const results = applyMessage(this.#state.results, id, read);
      if (results !== this.#state.results) this.#set({ results, searching: !results.done });
    });
    this.#set({ results: startResults(id), searching: true, selection: emptySelection });
    this.#syncPreview();
    try {
      await this.#d.invoke("fs_search", { path, query, onResult: channel });
    } catch (error) {
      if (id === this.#searchId) {
        this.#set({ searching: false, results: { ...this.#state.results, done: true } });
        this.#fail(error);
      }
      return;
    }
    // A search that ended without its done message (a newer one silenced it) stops here.
    if (id === this.#searchId && !this.#state.results.done) {
      this.#set({ searching: false, results: { ...this.#state.results, done: true } });
    }
  }

  // A search was asked for: the box holds text, or one still runs.
  #searchInUse(): boolean {
    return this.#state.searching || this.#state.query.trim() !== "";
  }

  // Forgets the running search: later messages are dropped, and the back end is told when
  // one was asked for.
  #stopSearch(tell: boolean): void {
    this.#d.clearTimer(this.#searchTimer);
    this.#searchTimer = undefined;
    this.#searchId++;
    if (tell) this.#d.invoke("fs_search_cancel").catch((error: unknown) => this.#fail(error));
  }

  // Leaving a folder ends its search and empties the box.
  #leaveSearch(): void {
    if (this.#state.query === "" && !this.#state.searching) return;
    this.#stopSearch(this.#searchInUse());
    this.#set({ query: "", results: noResults, searching: false });
  }
}

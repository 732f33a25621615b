// The agent chats attached to the edited mode's folders: loaded for the current folder
// list whenever it changes, then changed one folder at a time (attach, switch the fork,
// detach). A folder's card is busy while its change runs. Load, fork and detach failures
// are logged and kept for the section; an attach failure is the caller's to show.
//
// A load answer for an older folder list is dropped, and it never overwrites a folder
// whose change ended after the load began.
import { errorText } from "../shell/command-error";
import { readList } from "./rows";
import type { AgentChat, ChatChoice, SessionAttachment } from "./agent-sessions";
import { readAgentChat, readAttachment } from "./agent-sessions";

export interface AttachmentsDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  warn(message: string, error?: unknown): void;
}

export interface AttachmentsState {
  // By folder id; a folder without a chat has none.
  attachments: Readonly<Record<string, SessionAttachment>>;
  // Folder ids whose attachment is known (a load that covered them has ended).
  known: Readonly<Record<string, true>>;
  // Folder ids whose change runs.
  busy: Readonly<Record<string, true>>;
  // The last failure worth showing under the section.
  error: string | undefined;
}

const initialState: AttachmentsState = { attachments: {}, known: {}, busy: {}, error: undefined };

const without = <T>(record: Readonly<Record<string, T>>, id: string): Record<string, T> => {
  const copy = { ...record };
  delete copy[id];
  return copy;
};

const only = <T>(record: Readonly<Record<string, T>>, ids: ReadonlySet<string>): Record<string, T> =>
  Object.fromEntries(Object.entries(record).filter(([id]) => ids.has(id)));

export class SessionAttachments {
  #state: AttachmentsState = initialState;
  readonly #listeners = new Set<() => void>();
  readonly #deps: AttachmentsDeps;
  #folders: readonly string[] = [];
  // Bumped whenever the folder list changes.
  #generation = 0;
  // Counts loads and ended changes; #changedAt holds each folder's last ended change.
  #tick = 0;
  readonly #changedAt = new Map<string, number>();

  constructor(deps: AttachmentsDeps) {
    this.#deps = deps;
  }

  state(): AttachmentsState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(change: Partial<AttachmentsState>): void {
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }

  #has(directoryId: string): boolean {
    return this.#folders.includes(directoryId);
  }

  // Loads the attachments of these folders (none: nothing to load). Folders still listed
  // keep what was known of them while the load runs.
  setFolders(directoryIds: readonly string[]): void {
    if (directoryIds.join("\n") === this.#folders.join("\n")) return;
    this.#folders = [...directoryIds];
    this.#generation++;
    const ids = new Set(directoryIds);
    for (const id of [...this.#changedAt.keys()]) if (!ids.has(id)) this.#changedAt.delete(id);
    this.#set({
      attachments: only(this.#state.attachments, ids),
      known: only(this.#state.known, ids),
      busy: only(this.#state.busy, ids),
      error: undefined,
    });
    if (directoryIds.length > 0) void this.#load(this.#folders);
  }

  async #load(directoryIds: readonly string[]): Promise<void> {
    const generation = this.#generation;
    const startedAt = ++this.#tick;
    let rows: SessionAttachment[] | undefined;
    let error: string | undefined;
    try {
      rows = readList(
        await this.#deps.invoke("lumivar_attached_sessions", { directoryIds: [...directoryIds] }),
        readAttachment,
      );
      if (rows === undefined) throw new Error("the attached chats could not be read");
    } catch (e) {
      this.#deps.warn("[ModeSources] attached agent chats not loaded", e);
      error = errorText(e);
    }
    if (generation !== this.#generation) return;
    const attachments = { ...this.#state.attachments };
    const known = { ...this.#state.known };
    for (const id of directoryIds) {
      known[id] = true;
      if (rows === undefined || (this.#changedAt.get(id) ?? 0) > startedAt) continue;
      const row = rows.find((r) => r.directoryId === id);
      if (row === undefined) delete attachments[id];
      else attachments[id] = row;
    }
    this.#set({ attachments, known, error });
  }

  // Runs one folder's change while its card is busy; false when another change of that
  // folder runs.
  async #change(directoryId: string, work: () => Promise<SessionAttachment | undefined>): Promise<boolean> {
    if (this.#state.busy[directoryId] === true) return false;
    this.#set({ busy: { ...this.#state.busy, [directoryId]: true } });
    try {
      const attachment = await work();
      if (this.#has(directoryId)) {
        this.#changedAt.set(directoryId, ++this.#tick);
        this.#set({
          attachments:
            attachment === undefined
              ? without(this.#state.attachments, directoryId)
              : { ...this.#state.attachments, [directoryId]: attachment },
        });
      }
    } finally {
      this.#set({ busy: without(this.#state.busy, directoryId) });
    }
    return true;
  }

  async #attachNow(directoryId: string, chat: ChatChoice, fork: boolean): Promise<SessionAttachment> {
    const answer = await this.#deps.invoke("lumivar_attach_session", {
      directoryId,
      connector: { kind: chat.connector },
      sessionId: chat.id,
      fork,
    });
    const attachment = readAttachment(answer);
    if (attachment === undefined) throw new Error("the attached chat could not be read");
    return attachment;
  }

  // Attaches a chat to the folder (replacing its chat). Rejects with the failure's text;
  // once it has worked, an earlier change's failure is no longer shown.
  async attach(directoryId: string, chat: ChatChoice, fork: boolean): Promise<void> {
    try {
      if (await this.#change(directoryId, () => this.#attachNow(directoryId, chat, fork)))
        this.#set({ error: undefined });
    } catch (e) {
      this.#deps.warn(`[ModeSources] agent chat not attached to folder ${directoryId}`, e);
      throw new Error(errorText(e), { cause: e });
    }
  }

  // Attaches the folder's chat again with the new fork value.
  async setFork(attachment: SessionAttachment, fork: boolean): Promise<void> {
    const { directoryId } = attachment;
    const chat = { connector: attachment.connector, id: attachment.sessionId };
    try {
      if (await this.#change(directoryId, () => this.#attachNow(directoryId, chat, fork)))
        this.#set({ error: undefined });
    } catch (e) {
      this.#deps.warn(`[ModeSources] agent chat of folder ${directoryId} not attached again`, e);
      this.#set({ error: errorText(e) });
    }
  }

  async detach(directoryId: string): Promise<void> {
    try {
      const ran = await this.#change(directoryId, async () => {
        await this.#deps.invoke("lumivar_detach_session", { directoryId });
        return undefined;
      });
      if (ran) this.#set({ error: undefined });
    } catch (e) {
      this.#deps.warn(`[ModeSources] agent chat not removed from folder ${directoryId}`, e);
      this.#set({ error: errorText(e) });
    }
  }

  // The agents' chats of a folder (null: of every folder), newest first.
  async chats(folder: string | null): Promise<AgentChat[]> {
    const chats = readList(await this.#deps.invoke("lumivar_agent_sessions", { folder }), readAgentChat);
    if (chats === undefined) throw new Error("the agents' chats could not be read");
    return chats;
  }
}

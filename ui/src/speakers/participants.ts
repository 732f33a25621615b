// The people whose voices the app recognises, as the participants page manages them:
// listed with `get_speakers`, added from an audio file (`enroll_speaker_from_file`),
// renamed (`update_speaker_name`) and deleted (`delete_speaker`). The controller holds
// the page's state; the view only reads it and calls the actions. Failures become the
// page's toasts and never change the list.

export interface Participant {
  id: string;
  name: string;
  // Unix ms.
  createdAt: number;
  embeddingCount: number;
  needsReenrollment: boolean;
}

export const audioFilter = { name: "Audio", extensions: ["wav", "mp3", "m4a", "flac", "ogg"] };
export const dialogOpenCommand = "plugin:dialog|open";

export const texts = {
  loadFailed: ["Couldn't load participants", "Please try again in a moment."],
  added: (name: string): [string, string] => [`Added ${name}`, "Their voice will be recognised in future meetings."],
  addFailed: ["Couldn't add participant", "Use a clear recording of one voice, at least 5 seconds long."],
  nameTaken: (name: string): [string, string] => [
    "Couldn't add participant",
    `Someone named ${name} is already saved. Choose a different name, or rename them first.`,
  ],
  updateFailed: ["Couldn't update participant", "Please try again."],
  deleteFailed: ["Couldn't delete participant", "Please try again."],
} as const;

function readParticipant(value: unknown): Participant | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string" || v.id === "" || typeof v.name !== "string") return undefined;
  return {
    id: v.id,
    name: v.name,
    createdAt: typeof v.created_at === "number" ? v.created_at : 0,
    embeddingCount: typeof v.embedding_count === "number" ? v.embedding_count : 0,
    needsReenrollment: v.needs_reenrollment === true,
  };
}

// The people of a `get_speakers` answer ({speakers, total}); undefined when it is not one.
export function readParticipants(answer: unknown): Participant[] | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const list = (answer as { speakers?: unknown }).speakers;
  if (!Array.isArray(list)) return undefined;
  return list.flatMap((item) => {
    const person = readParticipant(item);
    return person === undefined ? [] : [person];
  });
}

// "Added " and the local date: year, short month, day.
export function addedText(createdAt: number, locale?: string): string {
  const date = new Date(createdAt).toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric" });
  return `Added ${date}`;
}

export function samplesText(person: Participant): string {
  return person.needsReenrollment
    ? "Name this voice again after a meeting (same name) to refresh it"
    : `${person.embeddingCount} samples`;
}

export const initialOf = (name: string): string => (name.trim()[0] ?? "?").toUpperCase();

export interface ParticipantsState {
  // Undefined until a list has been shown.
  participants: Participant[] | undefined;
  loading: boolean;
  loadFailed: boolean;
  adding: boolean;
}

export interface ParticipantsDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // Asks the participant's name; undefined or blank cancels.
  askName(): Promise<string | undefined>;
  toast(title: string, description: string): void;
  errorToast(title: string, description: string): void;
  log(line: string): void;
}

export class ParticipantsController {
  #state: ParticipantsState = { participants: undefined, loading: false, loadFailed: false, adding: false };
  readonly #listeners = new Set<() => void>();
  readonly #deps: ParticipantsDeps;
  // Loads started and list changes made: a load's list is shown only when it is the
  // latest load and nothing changed the list after it started.
  #loads = 0;
  #changes = 0;

  constructor(deps: ParticipantsDeps) {
    this.#deps = deps;
  }

  state(): ParticipantsState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(change: Partial<ParticipantsState>): void {
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }

  async load(): Promise<void> {
    const mine = ++this.#loads;
    const changes = this.#changes;
    const latest = () => mine === this.#loads;
    this.#set({ loading: true });
    try {
      const participants = readParticipants(await this.#deps.invoke("get_speakers"));
      if (participants === undefined) throw new Error("unreadable participants list");
      if (latest() && changes === this.#changes) this.#set({ participants, loadFailed: false });
    } catch (error) {
      this.#deps.log(`[Speaker Verification] participants not loaded: ${String(error)}`);
      this.#deps.errorToast(...texts.loadFailed);
      if (latest()) this.#set({ loadFailed: true });
    } finally {
      if (latest()) this.#set({ loading: false });
    }
  }

  // Picks an audio file, asks the name, enrols the voice and reloads the list.
  async add(): Promise<void> {
    if (this.#state.adding) return;
    this.#set({ adding: true });
    try {
      const path = await this.#deps.invoke(dialogOpenCommand, {
        options: { multiple: false, directory: false, filters: [audioFilter] },
      });
      if (typeof path !== "string" || path === "") return;
      const name = (await this.#deps.askName())?.trim() ?? "";
      if (name === "") return;
      const outcome = (await this.#deps.invoke("enroll_speaker_from_file", { path, name })) as { outcome?: unknown };
      if (outcome?.outcome === "name_exists") {
        // The back end parks such an enrolment for a merge decision this page does not
        // offer: drop it, so that a later decision cannot take it by surprise.
        await this.#deps.invoke("cancel_speaker_enrollment").catch((error: unknown) => {
          this.#deps.log(`[Speaker Verification] parked enrolment not cancelled: ${String(error)}`);
        });
        this.#deps.errorToast(...texts.nameTaken(name));
        return;
      }
      this.#deps.toast(...texts.added(name));
      void this.load();
    } catch (error) {
      this.#deps.log(`[Speaker Verification] participant not added: ${String(error)}`);
      this.#deps.errorToast(...texts.addFailed);
    } finally {
      this.#set({ adding: false });
    }
  }

  // True when the name was saved.
  async rename(id: string, name: string): Promise<boolean> {
    const newName = name.trim();
    if (newName === "") return false;
    try {
      const answer = readParticipant(await this.#deps.invoke("update_speaker_name", { speakerId: id, newName }));
      this.#changes++;
      const list = this.#state.participants ?? [];
      this.#set({ participants: list.map((p) => (p.id !== id ? p : (answer ?? { ...p, name: newName }))) });
      return true;
    } catch (error) {
      this.#deps.log(`[Speaker Verification] participant not renamed: ${String(error)}`);
      this.#deps.errorToast(...texts.updateFailed);
      return false;
    }
  }

  // True when the person was deleted.
  async remove(id: string): Promise<boolean> {
    try {
      await this.#deps.invoke("delete_speaker", { speakerId: id });
      this.#changes++;
      this.#set({ participants: (this.#state.participants ?? []).filter((p) => p.id !== id) });
      return true;
    } catch (error) {
      this.#deps.log(`[Speaker Verification] participant not deleted: ${String(error)}`);
      this.#deps.errorToast(...texts.deleteFailed);
      return false;
    }
  }
}

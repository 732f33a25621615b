// One screen's view of the calendar: loading through the window's shared cache, the load
// status and error, the visible events (without the ones hidden in the application), and
// hiding and deleting events.
//
// States: "idle" until the first load (and for good outside the desktop shell, where
// nothing loads); "loading" while a request runs; "success" with the list; "error" with
// the error text and an empty list. Between mount() and its unmount the screen is shown;
// an answer that arrives after the unmount, or after a newer load started, is dropped.
import { errorText, formatCommandError } from "../shell/command-error";
import type { Toaster } from "../shell/toasts";
import type { CalendarCache, Invoke } from "./calendar-cache";
import type { CalendarEvent } from "./events";
import type { HiddenEvents } from "./hidden-events";
import { describeLoadFailure } from "./load-errors";

export type LoadStatus = "idle" | "loading" | "success" | "error";

export interface LoaderState {
  status: LoadStatus;
  error: string | null;
  // The fetched list without the hidden events.
  events: readonly CalendarEvent[];
  deleting: ReadonlySet<string>;
}

export interface LoaderDeps {
  desktop: boolean;
  invoke: Invoke;
  cache: CalendarCache;
  hidden: HiddenEvents;
  toaster: Pick<Toaster, "show" | "showError">;
  log?: (...args: unknown[]) => void;
}

export const loadErrorToastId = "calendar-load-error";
export const deleteFallbackText = "Failed to delete meeting from Google Calendar";

export class CalendarLoader {
  readonly #deps: LoaderDeps;
  readonly #listeners = new Set<() => void>();
  #fetched: readonly CalendarEvent[] = [];
  #state: LoaderState = { status: "idle", error: null, events: [], deleting: new Set() };
  #mounted = false;
  #load = 0;

  constructor(deps: LoaderDeps) {
    this.#deps = deps;
  }

  state(): LoaderState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  // The screen is shown until the returned function runs; meanwhile the hidden list is
  // followed in every window.
  mount(): () => void {
    this.#mounted = true;
    const stop = this.#deps.hidden.subscribe(() => this.#set({ events: this.#visible() }));
    return () => {
      this.#mounted = false;
      this.#load++;
      stop();
    };
  }

  // Loads the list: a fresh cached list is shown at once unless `force`.
  async load(force = false): Promise<void> {
    if (!this.#deps.desktop || !this.#mounted) return;
    const load = ++this.#load;
    const cached = force ? undefined : this.#deps.cache.fresh();
    if (cached !== undefined) {
      this.#show(cached);
      return;
    }
    this.#set({ status: "loading", error: null });
    try {
      const events = await this.#deps.cache.fetch(this.#deps.invoke, force);
      if (load === this.#load) this.#show(events);
    } catch (error) {
      if (load !== this.#load) return;
      this.#log("[Calendar] loading the events failed:", errorText(error));
      const failure = describeLoadFailure(error);
      if (failure.toast) {
        void this.#deps.toaster.showError("Couldn't load calendar", failure.message, { id: loadErrorToastId });
      }
      this.#fetched = [];
      this.#set({ status: "error", error: failure.message, events: [] });
    }
  }

  // Hides an event in the application; it stays in Google Calendar.
  hide(id: string): void {
    const ids = this.#deps.hidden.read();
    if (!ids.includes(id)) this.#deps.hidden.write([...ids, id]);
    this.#set({ events: this.#visible() });
    void this.#deps.toaster.show("Meeting removed", "This meeting is hidden in Brisvale.", { variant: "success" });
  }

  isDeleting(id: string): boolean {
    return this.#state.deleting.has(id);
  }

  // Deletes an event from Google Calendar; true when it is gone. Refused while the same
  // event is being deleted.
  async remove(id: string): Promise<boolean> {
    if (this.isDeleting(id)) return false;
    this.#set({ deleting: new Set([...this.#state.deleting, id]) });
    try {
      await this.#deps.invoke("delete_calendar_event", { eventId: id });
      this.#deps.cache.remove(id);
      this.#fetched = this.#fetched.filter((event) => event.id !== id);
      const ids = this.#deps.hidden.read();
      if (ids.includes(id)) this.#deps.hidden.write(ids.filter((hidden) => hidden !== id));
      this.#set({ events: this.#visible() });
      void this.#deps.toaster.show("Meeting deleted", "Meeting deleted from Google Calendar.", { variant: "success" });
      return true;
    } catch (error) {
      this.#log("[Calendar] deleting an event failed:", errorText(error));
      void this.#deps.toaster.showError("Delete failed", formatCommandError(error, deleteFallbackText));
      return false;
    } finally {
      const deleting = new Set(this.#state.deleting);
      deleting.delete(id);
      this.#set({ deleting });
    }
  }

  #show(events: readonly CalendarEvent[]): void {
    this.#fetched = events;
    this.#set({ status: "success", error: null, events: this.#visible() });
  }

  #visible(): readonly CalendarEvent[] {
    const hidden = new Set(this.#deps.hidden.read());
    return hidden.size === 0 ? this.#fetched : this.#fetched.filter((event) => !hidden.has(event.id));
  }

  #set(change: Partial<LoaderState>): void {
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }

  #log(...args: unknown[]): void {
    (this.#deps.log ?? console.warn)(...args);
  }
}

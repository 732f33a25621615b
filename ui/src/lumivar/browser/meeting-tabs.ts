// The browser's pages follow the meeting: when a meeting ends, the web addresses of the
// open tabs are saved under its id and every tab is closed; when a meeting starts whose
// pages were saved (and Lumivar is on), they are opened again in order and its saved
// entry is dropped (kept when not one of them opened). Changes are handled one after another, in the order they happened.
// Failures are only logged: the meeting must not be disturbed by its pages.
//
// The saved addresses are the user's browsing, kept in local storage that every account
// on this computer shares, so signing out forgets them, as it forgets the browser's own
// website data.
import type { SavedPages } from "./meeting-pages";
import { dropPages, meetingPagesKey, pagesOf, readPages, savePages, writePages } from "./meeting-pages";
import type { WebTab } from "./types";
import { readWebTabs } from "./types";

export const meetingTabsLog = "[Lumivar] browser tabs for the meeting:";

export interface MeetingTabsDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  store: { get(key: string): string | null; set(key: string, value: string): void; remove(key: string): void };
  lumivarOn: () => boolean;
  now: () => number;
  log: (line: string, detail?: unknown) => void;
}

export class MeetingTabs {
  readonly #d: MeetingTabsDeps;
  #meeting: string | null = null;
  #queue: Promise<void> = Promise.resolve();

  constructor(deps: MeetingTabsDeps) {
    this.#d = deps;
  }

  get meeting(): string | null {
    return this.#meeting;
  }

  // The current meeting's id is now `id` (null: no meeting). Resolves once this change
  // and every earlier one have been handled.
  meetingChanged(id: string | null): Promise<void> {
    if (id === this.#meeting) return this.#queue;
    const ended = this.#meeting;
    this.#meeting = id;
    this.#queue = this.#queue.then(() => this.#change(ended, id));
    return this.#queue;
  }

  // Signing out: the saved pages are forgotten.
  forget(): void {
    this.#d.store.remove(meetingPagesKey);
  }

  #entries(): SavedPages[] {
    return readPages(this.#d.store.get(meetingPagesKey));
  }

  #write(entries: readonly SavedPages[]): void {
    if (entries.length === 0) this.#d.store.remove(meetingPagesKey);
    else this.#d.store.set(meetingPagesKey, writePages(entries));
  }

  async #change(ended: string | null, started: string | null): Promise<void> {
    if (ended !== null) await this.#save(ended);
    if (started !== null && this.#d.lumivarOn()) await this.#restore(started);
  }

  async #save(meeting: string): Promise<void> {
    let tabs: WebTab[];
    try {
      tabs = readWebTabs(await this.#d.invoke("web_tabs"));
    } catch (error) {
      this.#d.log(meetingTabsLog, error);
      return;
    }
    this.#write(
      savePages(
        this.#entries(),
        meeting,
        tabs.map((tab) => tab.url),
        this.#d.now(),
      ),
    );
    for (const tab of tabs) {
      try {
        await this.#d.invoke("web_close", { id: tab.id });
      } catch (error) {
        this.#d.log(meetingTabsLog, error);
      }
    }
  }

  async #restore(meeting: string): Promise<void> {
    const urls = pagesOf(this.#entries(), meeting);
    if (urls.length === 0) return;
    let opened = 0;
    for (const url of urls) {
      try {
        await this.#d.invoke("web_open", { url });
        opened++;
      } catch (error) {
        this.#d.log(meetingTabsLog, error);
      }
    }
    // When not one page could be opened, the entry stays for a later start of the meeting.
    if (opened > 0) this.#write(dropPages(this.#entries(), meeting));
  }
}

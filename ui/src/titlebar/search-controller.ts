// The meeting search behind the search box: it waits until typing pauses, runs the
// searches, drops an answer when a newer search has started since, and then looks up the
// verified speaker of the meetings whose snippets quote one.
import type { Invoke, MeetingHit } from "./meeting-search";
import { readSpeakerNames, searchMeetings } from "./meeting-search";

export const searchDelayMs = 300;

export interface SearchAnswer {
  query: string;
  hits: MeetingHit[];
  // Conversation id to the meeting's verified speaker.
  speakers: Record<string, string>;
}

export interface SearchView {
  // A search is waiting for typing to pause or for its answer.
  searching: boolean;
  answer: SearchAnswer | null;
}

export interface SearchDeps {
  invoke: Invoke;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  onChange: (view: SearchView) => void;
}

export interface MeetingSearch {
  setQuery: (text: string) => void;
  // While a meeting is live the semantic search stays off.
  setMeetingLive: (live: boolean) => void;
  dispose: () => void;
}

export function createMeetingSearch(deps: SearchDeps): MeetingSearch {
  let timer: unknown;
  let latest = 0;
  let running = false;
  let answer: SearchAnswer | null = null;
  let meetingLive = false;

  const publish = () => deps.onChange({ searching: timer !== undefined || running, answer });
  const stopTimer = () => {
    if (timer === undefined) return;
    deps.clearTimer(timer);
    timer = undefined;
  };

  async function run(query: string) {
    const id = ++latest;
    running = true;
    const hits = await searchMeetings(query, meetingLive, deps.invoke);
    if (id !== latest) return;
    running = false;
    answer = { query, hits, speakers: {} };
    publish();
    const quoting = hits.filter((hit) => hit.snippet.includes("[Speaker]")).map((hit) => hit.conversationId);
    if (quoting.length === 0) return;
    let speakers: Record<string, string>;
    try {
      speakers = readSpeakerNames(await deps.invoke("db_get_speaker_names", { conversationIds: quoting }));
    } catch (error) {
      console.warn("[Search] db_get_speaker_names failed:", error);
      return;
    }
    if (id !== latest) return;
    answer = { ...answer, speakers };
    publish();
  }

  return {
    setQuery(text) {
      const query = text.trim();
      stopTimer();
      if (query === "") {
        latest++;
        running = false;
        answer = null;
        publish();
        return;
      }
      timer = deps.setTimer(() => {
        timer = undefined;
        void run(query);
      }, searchDelayMs);
      publish();
    },
    setMeetingLive(live) {
      meetingLive = live;
    },
    dispose() {
      stopTimer();
      latest++;
    },
  };
}

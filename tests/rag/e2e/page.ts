// The retrieval end-to-end page: the interface's real bridge over the WebSocket
// test transport, against the application's command table in rag_e2e_host. The
// driver calls window.__retrieval.run and reads back the checks.
import { invoke } from "../../../ui/src/bridge";
import { type Check, checkList, transportReady } from "../../support/e2e/page-kit";

interface Entry {
  id: string;
  speaker_id: string;
  text: string;
  meeting_id?: string;
}

interface Lanes {
  currentMeetingEvidence: Entry[];
  persistentSpeakerMemory: Entry[];
}

interface MeetingHit {
  conversationId: string;
  title: string;
  matchType: string;
}

function sameSet(a: string[], b: string[]): boolean {
  return (
    a.length === b.length &&
    [...a].sort().join("\n") === [...b].sort().join("\n")
  );
}

async function run(): Promise<Check[]> {
  const { checks, check } = checkList();
  await transportReady(check);

  const store = (speakerId: string, text: string, meetingId: string) =>
    invoke("store_conversation_entry", {
      speakerId,
      text,
      verified: true,
      meetingId,
      entryType: "chat",
    }) as Promise<string>;
  const roadmap = await store(
    "alice",
    "We agreed the roadmap moves the launch to May",
    "e2e-meeting",
  );
  const review = await store(
    "bob",
    "The roadmap review with the whole team is next week",
    "e2e-meeting",
  );
  const pricing = await store(
    "alice",
    "Pricing for the enterprise plan stays unchanged this quarter",
    "earlier-meeting",
  );
  const ids = [roadmap, review, pricing];
  check(
    "each store answers a new entry id",
    ids.every((id) => /^[0-9a-f-]{36}$/.test(id)) && new Set(ids).size === 3,
    ids,
  );

  const lanesArgs = {
    meetingId: "e2e-meeting",
    verifiedSpeakerId: "alice",
    query: "what did we say about the roadmap and the pricing",
    currentLimit: 5,
    memoryLimit: 5,
  };
  const lanes = (await invoke(
    "retrieve_meeting_context_lanes",
    lanesArgs,
  )) as Lanes;
  check(
    "the meeting lane holds this meeting's entries",
    sameSet(
      lanes.currentMeetingEvidence.map((e) => e.id),
      [roadmap, review],
    ),
    lanes.currentMeetingEvidence,
  );
  check(
    "the speaker lane holds the speaker's earlier meeting",
    sameSet(
      lanes.persistentSpeakerMemory.map((e) => e.id),
      [pricing],
    ),
    lanes.persistentSpeakerMemory,
  );

  const hits = (await invoke("search_meetings_semantic", {
    query: "roadmap review",
    limit: 5,
  })) as MeetingHit[];
  check(
    "the meeting search finds the meeting's card",
    hits.length === 1 &&
      hits[0]?.conversationId === "card-1" &&
      hits[0]?.title === "Quarterly planning",
    hits,
  );

  await invoke("clear_meeting_rag_data", { meetingId: "e2e-meeting" });
  const cleared = (await invoke(
    "retrieve_meeting_context_lanes",
    lanesArgs,
  )) as Lanes;
  check(
    "a cleared meeting's lane is empty and the speaker's memory stays",
    cleared.currentMeetingEvidence.length === 0 &&
      sameSet(
        cleared.persistentSpeakerMemory.map((e) => e.id),
        [pricing],
      ),
    cleared,
  );

  const pre = document.getElementById("results");
  if (pre !== null) pre.textContent = JSON.stringify({ checks }, null, 2);
  return checks;
}

declare global {
  interface Window {
    __retrieval: { run: () => Promise<Check[]> };
  }
}
window.__retrieval = { run };

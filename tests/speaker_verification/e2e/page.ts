// The speaker end-to-end page: the interface's real bridge over the WebSocket test
// transport, against the application's command table in speaker_e2e_host. The driver
// calls window.__speakers.run with a WAV clip and reads back the checks.
import { invoke, listen } from "../../../ui/src/bridge";
import { type Check, checkList, transportReady, waitFor } from "../../support/e2e/page-kit";

interface Person {
  id: string;
  name: string;
  embedding_count: number;
  needs_reenrollment: boolean;
}

const received: { event: string; payload: unknown }[] = [];

async function run(clip: string): Promise<Check[]> {
  const { checks, check } = checkList();
  await transportReady(check);
  for (const name of ["speaker-save", "speaker-update", "speaker-delete"]) {
    await listen(name, (event) => received.push({ event: event.event, payload: event.payload }));
  }

  const enrolled = (await invoke("enroll_speaker", { name: "  Ann ", audioBase64: clip })) as {
    outcome: string;
    speaker: Person;
  };
  check("enrolment creates the person", enrolled.outcome === "enrolled" && enrolled.speaker.name === "Ann", enrolled);
  const id = enrolled.speaker.id;

  const list = (await invoke("get_speakers")) as { speakers: Person[]; total: number };
  check(
    "the list holds the person",
    list.total === 1 && list.speakers.length === 1 && list.speakers[0]?.id === id && list.speakers[0]?.embedding_count === 1,
    list,
  );

  const renamed = (await invoke("update_speaker_name", { speakerId: id, newName: "Anna" })) as Person;
  check("the rename answers the person", renamed.id === id && renamed.name === "Anna", renamed);

  let missing: unknown;
  try {
    await invoke("update_speaker_name", { speakerId: id });
  } catch (error) {
    missing = error;
  }
  check(
    "a missing argument is refused by the router",
    missing === "command update_speaker_name missing required key newName",
    missing,
  );

  await waitFor(() => received.length >= 3, "three speaker events").catch(() => undefined);
  const names = received.map((r) => r.event);
  const last = received[2]?.payload as Person | undefined;
  check(
    "the speaker events arrive in order",
    JSON.stringify(names) === JSON.stringify(["speaker-save", "speaker-update", "speaker-update"]) &&
      last?.name === "Anna" &&
      last?.id === id,
    received,
  );
  const pre = document.getElementById("results");
  if (pre !== null) pre.textContent = JSON.stringify(checks, null, 2);
  return checks;
}

declare global {
  interface Window {
    __speakers: { run: (clip: string) => Promise<Check[]> };
  }
}
window.__speakers = { run };

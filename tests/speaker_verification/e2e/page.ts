// The speaker end-to-end page: the interface's real bridge over the WebSocket test
// transport, against the application's command table in speaker_e2e_host. The driver
// calls window.__speakers.run with a WAV clip and the paths of that clip in each
// format the participants page offers, and reads back the checks.
import { invoke, listen } from "../../../ui/src/bridge";
import { ParticipantsController, audioFilter, dialogOpenCommand } from "../../../ui/src/speakers/participants";
import { type Check, checkList, transportReady, waitFor } from "../../support/e2e/page-kit";

interface Person {
  id: string;
  name: string;
  embedding_count: number;
  needs_reenrollment: boolean;
}

const received: { event: string; payload: unknown }[] = [];

// The participants page's controller on the real bridge; the system file dialog
// answers `path` (after checking that it was offered the page's audio filter).
async function addFromFile(path: string, name: string): Promise<{ toasts: string[]; offered: unknown }> {
  const toasts: string[] = [];
  let offered: unknown;
  const controller = new ParticipantsController({
    invoke: (cmd, args) => {
      if (cmd !== dialogOpenCommand) return invoke(cmd, args);
      offered = (args as { options?: { filters?: unknown } }).options?.filters;
      return Promise.resolve(path);
    },
    askName: () => Promise.resolve(name),
    toast: (title) => void toasts.push(title),
    errorToast: (title, description) => void toasts.push(`${title}: ${description}`),
    log: () => {},
  });
  await controller.add();
  return { toasts, offered };
}

async function run(clip: string, files: Record<string, string>): Promise<Check[]> {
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
  // A person from a file of each offered format, as the participants page adds one.
  for (const format of audioFilter.extensions) {
    const path = files[format];
    const name = `Voice ${format}`;
    const { toasts, offered } = await addFromFile(path ?? "", name);
    check(
      `the participants page adds a person from a .${format} file`,
      path !== undefined && toasts.length === 1 && toasts[0] === `Added ${name}`,
      { path, toasts },
    );
    if (format === "wav") {
      check("the file dialog offers the page's audio formats", JSON.stringify(offered) === JSON.stringify([audioFilter]), offered);
    }
  }
  const everyone = (await invoke("get_speakers")) as { speakers: Person[] };
  check(
    "every added person is listed",
    audioFilter.extensions.every((format) => everyone.speakers.some((p) => p.name === `Voice ${format}`)),
    everyone.speakers.map((p) => p.name),
  );

  const pre = document.getElementById("results");
  if (pre !== null) pre.textContent = JSON.stringify(checks, null, 2);
  return checks;
}

declare global {
  interface Window {
    __speakers: { run: (clip: string, files: Record<string, string>) => Promise<Check[]> };
  }
}
window.__speakers = { run };

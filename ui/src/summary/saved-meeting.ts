// The summary of a meeting that is already stored (a transcript recovered from a file):
// made and saved as at the end of a live meeting, with the card's own times kept.
import { generateAndSave, type SummaryStopDeps } from "./at-stop";
import { type Invoke, nonEmptyEntries, readCard } from "./card";
import { eventCommands } from "../bridge/bridge";

export function savedMeetingDeps(invoke: Invoke): SummaryStopDeps {
  return {
    invoke,
    emit: (event, payload) => {
      invoke(eventCommands.emit, { event, payload }).catch((e: unknown) =>
        console.warn(`[Summary] emit ${event} failed`, e),
      );
    },
    emitTo: (target, event, payload) => {
      invoke(eventCommands.emitTo, { target, event, payload }).catch((e: unknown) =>
        console.warn(`[Summary] emit ${event} to ${target} failed`, e),
      );
    },
    toast: (title, description) => console.warn(`[Summary] ${title}: ${description}`),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    log: (line, detail) => (detail === undefined ? console.warn(line) : console.warn(line, detail)),
  };
}

export async function summarizeSavedMeeting(
  invoke: Invoke,
  conversationId: string,
  deps = savedMeetingDeps(invoke),
): Promise<void> {
  const card = await readCard(invoke, conversationId);
  if (card === null) throw new Error("The recovered transcript could not be saved.");
  const entries = nonEmptyEntries(card.transcript);
  if (entries.length === 0) {
    deps.log("[Summary] Nothing to summarize — no transcript");
    return;
  }
  await generateAndSave(deps, card, entries);
}

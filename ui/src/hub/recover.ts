// Bringing a meeting back from a transcript file: pick the file, read its lines, append them
// to the meeting (a new one, or the saved meeting the file belongs to), read the meeting back
// and have its summary made as at the end of a live meeting.
import { readStoredCard } from "../meeting/resume";
import type { Invoke } from "./conversation-download";
import { recoveredLines, recoveredTitle, transcriptBlocks, transcriptSource } from "./transcript-file";

export const noLinesText = "That file has no spoken lines to recover.";
export const notSavedText = "The recovered transcript could not be saved.";

export interface RecoverDeps {
  invoke: Invoke;
  now(): number;
  random(): number;
  // Generates and saves the summary of a stored meeting, then announces it.
  summarize(conversationId: string): Promise<void>;
}

export interface Recovered {
  conversationId: string;
  title: string;
  lines: number;
}

interface PickedFile {
  name: string;
  markdown: string;
}

function readPicked(answer: unknown): PickedFile | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const { name, markdown } = answer as Record<string, unknown>;
  if (typeof name !== "string" || typeof markdown !== "string") throw new Error("The picked file could not be read.");
  return { name, markdown };
}

// Undefined when the user cancelled the picker. Throws with the text to show; `saved` is
// called once the lines are stored, even when a later step fails.
export async function recoverMeeting(deps: RecoverDeps, saved: () => void = () => {}): Promise<Recovered | undefined> {
  const picked = readPicked(await deps.invoke("pick_transcript_file"));
  if (picked === undefined) return undefined;
  const source = transcriptSource(picked.name, deps.now(), () => deps.random());
  const lines = recoveredLines(transcriptBlocks(picked.markdown), source);
  const last = lines.at(-1);
  if (last === undefined) throw new Error(noLinesText);

  const existing = readStoredCard(await deps.invoke("db_get_conversation_by_id", { id: source.meetingId }));
  const title = existing !== undefined && existing.title !== "" ? existing.title : recoveredTitle(source.startedAt);
  const progress = {
    conversationId: source.meetingId,
    title,
    createdAt: source.startedAt,
    updatedAt: last.timestamp,
    meetingId: null,
    transcriptEntries: lines,
  };
  await deps.invoke("db_append_conversation_transcript", { progress });
  saved();
  const stored = readStoredCard(await deps.invoke("db_get_conversation_by_id", { id: source.meetingId }));
  if (stored === undefined) throw new Error(notSavedText);
  await deps.summarize(source.meetingId);
  return { conversationId: source.meetingId, title, lines: lines.length };
}

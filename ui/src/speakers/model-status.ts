// Whether speaker separation and voice recognition have usable models, as the back end
// answers `get_speaker_models_status`, whether retrieval's search by meaning works (the
// `vector_leg_available` of `get_rag_stats`), and the one notice the participants page
// shows when any is unavailable: a line per unavailable part, in plain words, and where
// to read how to get the models.

export type ModelProblem = "missing" | "unusable";

export interface SpeakerModelsStatus {
  // Undefined: the part is available.
  speakerSeparation: ModelProblem | undefined;
  voiceRecognition: ModelProblem | undefined;
  // False: retrieval has no working sentence model; undefined: not known.
  searchByMeaning?: boolean | undefined;
}

export const statusCommand = "get_speaker_models_status";
export const ragStatsCommand = "get_rag_stats";

function problemOf(value: unknown): ModelProblem | undefined | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.available === true) return undefined;
  if (v.available !== false) return null;
  return v.problem === "unusable" ? "unusable" : "missing";
}

// The status of a `get_speaker_models_status` answer; undefined when it is not one.
export function readModelsStatus(answer: unknown): SpeakerModelsStatus | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const a = answer as Record<string, unknown>;
  const speakerSeparation = problemOf(a.speaker_separation);
  const voiceRecognition = problemOf(a.voice_recognition);
  if (speakerSeparation === null || voiceRecognition === null) return undefined;
  return { speakerSeparation, voiceRecognition };
}

const cause = (problem: ModelProblem) =>
  problem === "missing" ? "its model is not installed" : "its model file could not be loaded";

export const howToGetModels = "The README explains under “What it does not do” how to download the models.";

// The notice's lines, or undefined when both parts are available.
export function unavailableNotice(status: SpeakerModelsStatus): string[] | undefined {
  const lines: string[] = [];
  if (status.speakerSeparation !== undefined) {
    lines.push(
      `Speaker separation is unavailable: ${cause(status.speakerSeparation)}, so everyone heard in a meeting is shown as one speaker.`,
    );
  }
  if (status.voiceRecognition !== undefined) {
    lines.push(
      `Voice recognition is unavailable: ${cause(status.voiceRecognition)}, so participants can't be added or recognised by their voice.`,
    );
  }
  if (status.searchByMeaning === false) {
    lines.push(
      "Search by meaning is unavailable: its model is not installed, so answers and meeting search use only the words the meetings hold.",
    );
  }
  if (lines.length === 0) return undefined;
  return [...lines, howToGetModels];
}

// The `vector_leg_available` of a `get_rag_stats` answer; undefined when it has none.
export function readSearchByMeaning(stats: unknown): boolean | undefined {
  if (typeof stats !== "object" || stats === null) return undefined;
  const value = (stats as Record<string, unknown>).vector_leg_available;
  return typeof value === "boolean" ? value : undefined;
}

async function searchByMeaning(invoke: (cmd: string) => Promise<unknown>): Promise<boolean | undefined> {
  try {
    return readSearchByMeaning(await invoke(ragStatsCommand));
  } catch {
    return undefined;
  }
}

// Asks the back end once; a failed or unreadable answer shows no notice and is logged.
export async function loadUnavailableNotice(
  invoke: (cmd: string) => Promise<unknown>,
  log: (line: string) => void,
): Promise<string[] | undefined> {
  try {
    const status = readModelsStatus(await invoke(statusCommand));
    if (status === undefined) throw new Error("unreadable answer");
    // The retrieval store answers only while it is open; without an answer that line
    // is left out.
    status.searchByMeaning = await searchByMeaning(invoke);
    return unavailableNotice(status);
  } catch (error) {
    log(`[Speaker Verification] model status not read: ${String(error)}`);
    return undefined;
  }
}

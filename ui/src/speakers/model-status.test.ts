import { describe, expect, it, vi } from "vitest";
import {
  howToGetModels,
  loadUnavailableNotice,
  readModelsStatus,
  readSearchByMeaning,
  unavailableNotice,
} from "./model-status";

const ok = { available: true, problem: null, detail: null };
const missing = { available: false, problem: "missing", detail: "Diarization model campplus.onnx not found" };
const unusable = { available: false, problem: "unusable", detail: "Failed to load TitaNet model: bad" };

describe("the speaker models' status", () => {
  it.each([
    [{ speaker_separation: ok, voice_recognition: ok }, { speakerSeparation: undefined, voiceRecognition: undefined }],
    [{ speaker_separation: missing, voice_recognition: ok }, { speakerSeparation: "missing", voiceRecognition: undefined }],
    [{ speaker_separation: unusable, voice_recognition: missing }, { speakerSeparation: "unusable", voiceRecognition: "missing" }],
    [{ speaker_separation: ok }, undefined],
    [{ speaker_separation: { available: "no" }, voice_recognition: ok }, undefined],
    [null, undefined],
  ])("reads %j", (answer, expected) => {
    expect(readModelsStatus(answer)).toEqual(expected);
  });

  it("says in plain words what is unavailable and why, then where to read how to fix it", () => {
    expect(unavailableNotice({ speakerSeparation: undefined, voiceRecognition: undefined })).toBeUndefined();
    expect(unavailableNotice({ speakerSeparation: "missing", voiceRecognition: undefined })).toEqual([
      "Speaker separation is unavailable: its model is not installed, so everyone heard in a meeting is shown as one speaker.",
      howToGetModels,
    ]);
    expect(unavailableNotice({ speakerSeparation: "unusable", voiceRecognition: "missing" })).toEqual([
      "Speaker separation is unavailable: its model file could not be loaded, so everyone heard in a meeting is shown as one speaker.",
      "Voice recognition is unavailable: its model is not installed, so participants can't be added or recognised by their voice.",
      howToGetModels,
    ]);
  });

  it("says when search by meaning is unavailable, and only when the store says so", async () => {
    const meaning =
      "Search by meaning is unavailable: its model is not installed, so answers and meeting search use only the words the meetings hold.";
    expect(
      unavailableNotice({ speakerSeparation: undefined, voiceRecognition: undefined, searchByMeaning: false }),
    ).toEqual([meaning, howToGetModels]);
    expect(readSearchByMeaning({ vector_leg_available: true })).toBe(true);
    expect(readSearchByMeaning({ vector_leg_available: false })).toBe(false);
    expect(readSearchByMeaning({ vector_leg_available: "no" })).toBeUndefined();
    expect(readSearchByMeaning(undefined)).toBeUndefined();
    const answers: Record<string, unknown> = {
      get_speaker_models_status: { speaker_separation: ok, voice_recognition: ok },
      get_rag_stats: { vector_leg_available: false },
    };
    const log = vi.fn();
    expect(await loadUnavailableNotice((cmd) => Promise.resolve(answers[cmd]), log)).toEqual([meaning, howToGetModels]);
    // A closed store answers with an error: no line about it, and no log.
    const closed = (cmd: string) =>
      cmd === "get_rag_stats" ? Promise.reject("SQLite not initialized") : Promise.resolve(answers[cmd]);
    expect(await loadUnavailableNotice(closed, log)).toBeUndefined();
    expect(log).not.toHaveBeenCalled();
  });

  it("shows nothing and logs when the back end cannot answer", async () => {
    const log = vi.fn();
    expect(await loadUnavailableNotice(() => Promise.reject("no"), log)).toBeUndefined();
    expect(await loadUnavailableNotice(() => Promise.resolve({}), log)).toBeUndefined();
    expect(log.mock.calls).toEqual([
      ["[Speaker Verification] model status not read: no"],
      ["[Speaker Verification] model status not read: Error: unreadable answer"],
    ]);
  });
});

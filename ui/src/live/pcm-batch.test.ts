import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { buildBatch, samplesOf } from "../../tests/pcm-fixtures";
import { classifyIngestFailure, parsePcmBatch, PcmBatchProcessor, toSttFrames } from "./pcm-batch";

describe("parsePcmBatch faults", () => {
  it.each([
    {
      name: "magic BVPX",
      batch: { magic: "BVPX", frames: [{ sequence: 1 }] },
      error: "Invalid binary audio packet magic",
      code: "packet_magic",
    },
    {
      name: "7-byte batch",
      batch: { frames: [{ sequence: 1 }], cutTo: 7 },
      error: "Invalid binary audio packet magic",
      code: "packet_magic",
    },
    {
      name: "version 2",
      batch: { version: 2, frames: [{ sequence: 1 }] },
      error: "Unsupported binary audio packet version 2",
      code: "packet_version",
    },
    {
      name: "truncated frame header",
      batch: { frames: [{ sequence: 1 }], cutTo: 20 },
      error: "Truncated binary audio frame header",
      code: "packet_header",
    },
    {
      name: "count beyond frames",
      batch: { count: 2, frames: [{ sequence: 1 }] },
      error: "Truncated binary audio frame header",
      code: "packet_header",
    },
    {
      name: "source 2",
      batch: { frames: [{ sequence: 1, source: 2 }] },
      error: "Invalid binary audio source 2",
      code: "unknown",
    },
    {
      name: "odd length",
      batch: { frames: [{ sequence: 1, lengthField: 3 }] },
      error: "Invalid binary audio PCM length",
      code: "packet_length",
    },
    {
      name: "zero length",
      batch: { frames: [{ sequence: 1, lengthField: 0 }] },
      error: "Invalid binary audio PCM length",
      code: "packet_length",
    },
    {
      name: "length past the end",
      batch: { frames: [{ sequence: 1, lengthField: 6 }] },
      error: "Invalid binary audio PCM length",
      code: "packet_length",
    },
    {
      name: "trailing byte",
      batch: { frames: [{ sequence: 1 }], trailing: 1 },
      error: "Invalid binary audio batch boundary",
      code: "packet_boundary",
    },
    {
      name: "frame count 0",
      batch: { frames: [] },
      error: "Invalid binary audio batch boundary",
      code: "packet_boundary",
    },
    {
      name: "gap inside a batch",
      batch: { frames: [{ sequence: 1 }, { sequence: 3 }] },
      error: "Binary audio sequence gap: expected 2, received 3",
      code: "sequence_gap",
    },
    {
      name: "repeat inside a batch",
      batch: { frames: [{ sequence: 4 }, { sequence: 4 }] },
      error: "Binary audio sequence gap: expected 5, received 4",
      code: "sequence_gap",
    },
  ])("$name fails with its text and failure code", ({ batch, error, code }) => {
    expect(() => parsePcmBatch(buildBatch(batch), null)).toThrow(error);
    try {
      parsePcmBatch(buildBatch(batch), null);
    } catch (e) {
      expect((e as Error).message).toBe(error);
      expect(classifyIngestFailure((e as Error).message)).toBe(code);
    }
  });

  it("checks the sequence across batches", () => {
    const bytes = buildBatch({ frames: [{ sequence: 11 }] });
    expect(parsePcmBatch(bytes, 10).lastSequence).toBe(11);
    expect(() => parsePcmBatch(bytes, 9)).toThrow("Binary audio sequence gap: expected 10, received 11");
  });

  it.each([0, 1, 987_654_321])("accepts any first sequence (%d) after a registration", (first) => {
    const batch = parsePcmBatch(buildBatch({ frames: [{ sequence: first }, { sequence: first + 1 }] }), null);
    expect(batch.lastSequence).toBe(first + 1);
  });

  it.each([
    ["response order mismatch", "Audio worker response order mismatch: expected 2, received 3", "response_order"],
    ["unreadable reply", "Audio ingestion worker returned an unreadable message", "worker_message"],
    ["worker closed", "Audio ingestion worker is closed", "worker_runtime"],
    ["ack failure", "router went away", "unknown"],
  ])("classifies %s", (_name, message, code) => {
    expect(classifyIngestFailure(message)).toBe(code);
  });
});

describe("parsePcmBatch fields", () => {
  it("reads every header field of each frame", () => {
    const batch = parsePcmBatch(
      buildBatch({
        frames: [
          { sequence: 7, source: 0, flags: 0b00011, path: 4, sampleRate: 48000, timestamp: 1234, samples: [5, -6] },
          { sequence: 8, source: 1, flags: 0b11101, path: 9, timestamp: -3, samples: [32767] },
          { sequence: 9, source: 1, flags: 0b00001, path: 1 },
        ],
      }),
      6,
    );
    expect(batch.lastSequence).toBe(9);
    const [a, b, c] = batch.frames;
    expect(a).toMatchObject({ source: "speaker", sequence: 7, sampleRate: 48000, timestamp: 1234, isSpeech: true });
    expect(a).toMatchObject({ vpio: false, capturePath: "aec3_software", echoCancelled: false, degraded: false });
    expect(Array.from(a?.pcm ?? [])).toEqual([5, -6]);
    expect(b).toMatchObject({ source: "mic", isSpeech: false, vpio: true, echoCancelled: true, degraded: true });
    expect(b).toMatchObject({ capturePath: "raw_cpal", timestamp: -3 });
    expect(c).toMatchObject({ isSpeech: false, capturePath: "macos_vpio" });
    const unknownSpeech = parsePcmBatch(buildBatch({ frames: [{ sequence: 1, flags: 0b10 }] }), null);
    expect(unknownSpeech.frames[0]?.isSpeech).toBeNull();
  });
});

const sine = (n: number, amplitude: number) =>
  Array.from({ length: n }, (_, i) => Math.round(amplitude * Math.sin((2 * Math.PI * 440 * i) / 16000)));

const rmsOf = (samples: number[]) => Math.sqrt(samples.reduce((s, x) => s + (x / 32768) ** 2, 0) / samples.length);

describe("toSttFrames", () => {
  it("cuts 600 samples into two frames, the second padded and 32 ms later", () => {
    const input = Array.from({ length: 600 }, (_, i) => (i % 100) - 50);
    const frames = toSttFrames("mic", input, true, 1000);
    expect(frames.map((f) => f.timestamp)).toEqual([1000, 1032]);
    expect(frames.map((f) => f.pcm.byteLength)).toEqual([1024, 1024]);
    const second = samplesOf(frames[1]?.pcm as ArrayBuffer);
    expect(second.slice(88).every((x) => x === 0)).toBe(true);
    expect(second.slice(0, 88)).toEqual(input.slice(512).map((x) => Math.trunc(x < 0 ? x : (x / 32768) * 32767)));
  });

  it.each([
    { name: "system speech at RMS 0.01 is raised five times", source: "speaker", speech: true, rms: 0.01, gain: 5 },
    { name: "system speech at RMS 0.1 stays", source: "speaker", speech: true, rms: 0.1, gain: 1 },
    { name: "system non-speech stays", source: "speaker", speech: false, rms: 0.01, gain: 1 },
    { name: "microphone speech is never raised", source: "mic", speech: true, rms: 0.01, gain: 1 },
    { name: "system speech at RMS 0.03 is raised to 0.075", source: "speaker", speech: true, rms: 0.03, gain: 2.5 },
  ] as const)("$name", ({ source, speech, rms, gain }) => {
    const input = sine(512, rms * Math.SQRT2 * 32768);
    const [frame] = toSttFrames(source, input, speech, 0);
    const out = samplesOf(frame?.pcm as ArrayBuffer);
    expect(rmsOf(out) / rmsOf(input)).toBeCloseTo(gain, 1);
  });

  it("clamps out-of-range input and amplified peaks to the 16-bit range", () => {
    const [plain] = toSttFrames("mic", [40000, -40000, 32767, -32768], false, 0);
    expect(samplesOf(plain?.pcm as ArrayBuffer).slice(0, 4)).toEqual([32766, -32768, 32766, -32768]);
    // A quiet block with one loud sample: RMS stays low, the gain is 5 and the peak clips.
    const quiet = Array.from({ length: 512 }, (_, i) => (i === 0 ? 30000 : i === 1 ? -30000 : 0));
    const [raised] = toSttFrames("speaker", quiet, true, 0);
    expect(samplesOf(raised?.pcm as ArrayBuffer).slice(0, 3)).toEqual([32767, -32768, 0]);
  });

  it("gives back the scaled input at gain 1 once the padding is removed", () => {
    fc.assert(
      fc.property(
        fc.array(fc.integer({ min: -32768, max: 32767 }), { minLength: 1, maxLength: 2000 }),
        fc.constantFrom<"mic" | "speaker">("mic", "speaker"),
        (input, source) => {
          const frames = toSttFrames(source, input, false, 50);
          expect(frames.length).toBe(Math.ceil(input.length / 512));
          const joined = frames.flatMap((f) => samplesOf(f.pcm)).slice(0, input.length);
          expect(joined).toEqual(input.map((x) => Math.trunc(x < 0 ? x : (x / 32768) * 32767)));
          frames.forEach((f, i) => expect(f.timestamp).toBe(50 + i * 32));
        },
      ),
    );
  });
  it("frames decoded 16-bit payloads exactly as the same samples given as numbers", () => {
    fc.assert(
      fc.property(
        fc.array(fc.integer({ min: -32768, max: 32767 }), { minLength: 1, maxLength: 1200 }),
        fc.constantFrom<"mic" | "speaker">("mic", "speaker"),
        fc.boolean(),
        (input, source, speech) => {
          const typed = toSttFrames(source, Int16Array.from(input), speech, 7);
          const plain = toSttFrames(source, input, speech, 7);
          expect(typed.map((f) => [f.timestamp, samplesOf(f.pcm)])).toEqual(
            plain.map((f) => [f.timestamp, samplesOf(f.pcm)]),
          );
        },
      ),
    );
  });
});

describe("PcmBatchProcessor", () => {
  it("keeps the sequence across batches and reports levels with the STT frames", () => {
    const processor = new PcmBatchProcessor();
    const first = processor.process(
      buildBatch({ frames: [{ sequence: 40, source: 0, flags: 3, samples: [300, -400, 0, 0] }] }),
    );
    expect(first.frames[0]).toMatchObject({ source: "speaker", isSpeech: true, sampleCount: 4, peak: 400, rms: 250 });
    expect(first.frames[0]?.sttFrames).toHaveLength(1);
    expect(() => processor.process(buildBatch({ frames: [{ sequence: 42 }] }))).toThrow(
      "Binary audio sequence gap: expected 41, received 42",
    );
    expect(processor.process(buildBatch({ frames: [{ sequence: 41 }] })).lastSequence).toBe(41);
  });

  it("frames a speech flag of null as not speech", () => {
    const out = new PcmBatchProcessor().process(buildBatch({ frames: [{ sequence: 1, source: 0, flags: 0 }] }));
    expect(out.frames[0]?.isSpeech).toBeNull();
    expect(out.frames[0]?.sttFrames[0]?.isSpeech).toBe(false);
  });
});

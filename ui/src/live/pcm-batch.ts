// The ordered PCM channel's batches, as the interface reads them, and the 32 ms frames the
// speech-to-text client takes. Shared by the audio-ingest worker and the page-thread
// fallback, so both paths decode, check and frame identically.
//
// A batch: "BVPC", version 1, a frame count, two unread bytes, then the frames, each a
// 28-byte header (source, flags, capture path, sample rate, sequence, capture time, payload
// length) and its mono signed 16-bit little-endian payload. Every fault that could let
// reordered or incomplete audio through throws a PcmBatchError with its fixed text.

export type AudioSource = "speaker" | "mic";

export const sttSampleRate = 16000;
export const sttFrameSamples = 512;
export const sttFrameBytes = sttFrameSamples * 2;
export const sttFrameMs = 32;

const headerBytes = 8;
const frameHeaderBytes = 28;
const magic = [0x42, 0x56, 0x50, 0x43]; // "BVPC"

const capturePaths = ["raw_cpal", "macos_vpio", "windows_wasapi_aec", "windows_voice_dmo", "aec3_software"] as const;

export interface DecodedPcmFrame {
  source: AudioSource;
  sequence: number;
  sampleRate: number;
  timestamp: number;
  isSpeech: boolean | null;
  vpio: boolean;
  capturePath: string;
  echoCancelled: boolean;
  degraded: boolean;
  // A copy of the payload: mono signed 16-bit samples.
  pcm: Int16Array;
}

export interface DecodedPcmBatch {
  frames: DecodedPcmFrame[];
  lastSequence: number;
}

// One frame for the speech-to-text client: exactly 512 samples as 1024 bytes.
export interface SttFrame {
  pcm: ArrayBuffer;
  source: AudioSource;
  isSpeech: boolean;
  timestamp: number;
}

export class PcmBatchError extends Error {
  override name = "PcmBatchError";
}

// Decodes one batch. `previousSequence` is the last sequence seen on this registration, or
// null right after a (re-)registration, when the first frame may carry any number.
export function parsePcmBatch(bytes: Uint8Array, previousSequence: number | null): DecodedPcmBatch {
  if (bytes.length < headerBytes || magic.some((b, i) => bytes[i] !== b)) {
    throw new PcmBatchError("Invalid binary audio packet magic");
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = view.getUint8(4);
  if (version !== 1) throw new PcmBatchError(`Unsupported binary audio packet version ${version}`);
  const count = view.getUint8(5);
  const frames: DecodedPcmFrame[] = [];
  let previous = previousSequence;
  let at = headerBytes;
  for (let i = 0; i < count; i++) {
    if (at + frameHeaderBytes > bytes.length) throw new PcmBatchError("Truncated binary audio frame header");
    const sourceCode = view.getUint8(at);
    if (sourceCode !== 0 && sourceCode !== 1) throw new PcmBatchError(`Invalid binary audio source ${sourceCode}`);
    const flags = view.getUint8(at + 1);
    const pathCode = view.getUint8(at + 2);
    const sampleRate = view.getUint32(at + 4, true);
    const sequence = Number(view.getBigUint64(at + 8, true));
    const timestamp = Number(view.getBigInt64(at + 16, true));
    const length = view.getUint32(at + 24, true);
    const payloadAt = at + frameHeaderBytes;
    if (length === 0 || length % 2 !== 0 || payloadAt + length > bytes.length) {
      throw new PcmBatchError("Invalid binary audio PCM length");
    }
    if (previous !== null && sequence !== previous + 1) {
      throw new PcmBatchError(`Binary audio sequence gap: expected ${previous + 1}, received ${sequence}`);
    }
    previous = sequence;
    let pcm: Int16Array;
    if (littleEndian) {
      const start = bytes.byteOffset + payloadAt;
      pcm = new Int16Array(bytes.buffer.slice(start, start + length));
    } else {
      pcm = new Int16Array(length / 2);
      for (let s = 0; s < pcm.length; s++) pcm[s] = view.getInt16(payloadAt + s * 2, true);
    }
    frames.push({
      source: sourceCode === 0 ? "speaker" : "mic",
      sequence,
      sampleRate,
      timestamp,
      isSpeech: (flags & 1) !== 0 ? (flags & 2) !== 0 : null,
      vpio: (flags & 4) !== 0,
      capturePath: capturePaths[pathCode] ?? "raw_cpal",
      echoCancelled: (flags & 8) !== 0,
      degraded: (flags & 16) !== 0,
      pcm,
    });
    at = payloadAt + length;
  }
  if (at !== bytes.length || frames.length === 0) throw new PcmBatchError("Invalid binary audio batch boundary");
  return { frames, lastSequence: previous as number };
}

// Typed arrays use the platform's byte order; the wire is little-endian.
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

const clamp16 = (x: number) => (x > 32767 ? 32767 : x < -32768 ? -32768 : x);

// Cuts a chunk of samples into 512-sample STT frames (the last one padded with zeros).
// System-audio blocks flagged as speech are raised towards an RMS of 0.075, at most five
// times; everything else passes at gain 1.
export function toSttFrames(
  source: AudioSource,
  samples: ArrayLike<number>,
  isSpeech: boolean,
  timestamp: number,
): SttFrame[] {
  // Decoded payloads are 16-bit already: one monomorphic loop without the range clamp.
  if (samples instanceof Int16Array) return int16SttFrames(source, samples, isSpeech, timestamp);
  const frames: SttFrame[] = [];
  for (let offset = 0; offset < samples.length; offset += sttFrameSamples) {
    const end = Math.min(samples.length, offset + sttFrameSamples);
    let sum = 0;
    for (let i = offset; i < end; i++) {
      const x = clamp16(samples[i] as number) / 32768;
      sum += x * x;
    }
    const rms = Math.sqrt(sum / (end - offset));
    const gain = source === "speaker" && isSpeech ? Math.min(5, Math.max(1, 0.075 / Math.max(rms, 0.001))) : 1;
    const buffer = new ArrayBuffer(sttFrameBytes);
    const out = new DataView(buffer);
    const direct = littleEndian ? new Int16Array(buffer) : undefined;
    for (let i = offset; i < end; i++) {
      let y = (clamp16(samples[i] as number) / 32768) * gain;
      if (y > 1) y = 1;
      else if (y < -1) y = -1;
      const value = Math.trunc(y < 0 ? y * 32768 : y * 32767);
      if (direct !== undefined) direct[i - offset] = value;
      else out.setInt16((i - offset) * 2, value, true);
    }
    frames.push({
      pcm: buffer,
      source,
      isSpeech,
      timestamp: timestamp + Math.round((offset / sttSampleRate) * 1000),
    });
  }
  return frames;
}

// toSttFrames over 16-bit samples, with the same arithmetic.
function int16SttFrames(source: AudioSource, samples: Int16Array, isSpeech: boolean, timestamp: number): SttFrame[] {
  const frames: SttFrame[] = [];
  for (let offset = 0; offset < samples.length; offset += sttFrameSamples) {
    const end = Math.min(samples.length, offset + sttFrameSamples);
    let sum = 0;
    for (let i = offset; i < end; i++) {
      const x = (samples[i] as number) / 32768;
      sum += x * x;
    }
    const rms = Math.sqrt(sum / (end - offset));
    const gain = source === "speaker" && isSpeech ? Math.min(5, Math.max(1, 0.075 / Math.max(rms, 0.001))) : 1;
    const buffer = new ArrayBuffer(sttFrameBytes);
    const out = new Int16Array(buffer);
    for (let i = offset; i < end; i++) {
      let y = ((samples[i] as number) / 32768) * gain;
      if (y > 1) y = 1;
      else if (y < -1) y = -1;
      out[i - offset] = Math.trunc(y < 0 ? y * 32768 : y * 32767);
    }
    if (!littleEndian) for (let i = 0; i < end - offset; i++) out[i] = swap16(out[i] as number);
    frames.push({
      pcm: buffer,
      source,
      isSpeech,
      timestamp: timestamp + Math.round((offset / sttSampleRate) * 1000),
    });
  }
  return frames;
}

// A 16-bit value with its two bytes exchanged (the wire is little-endian).
const swap16 = (v: number) => ((((v & 0xff) << 8) | ((v >> 8) & 0xff)) << 16) >> 16;

// What the worker answers per batch frame: its metadata, levels and STT frames.
export interface BatchFrameRecord {
  source: AudioSource;
  sequence: number;
  timestamp: number;
  isSpeech: boolean | null;
  vpio: boolean;
  capturePath: string;
  echoCancelled: boolean;
  degraded: boolean;
  sampleCount: number;
  // Largest absolute sample and root mean square, in raw 16-bit units.
  peak: number;
  rms: number;
  sttFrames: SttFrame[];
}

export interface ProcessedBatch {
  frames: BatchFrameRecord[];
  lastSequence: number;
}

export function levelsOf(pcm: Int16Array): { peak: number; rms: number } {
  let peak = 0;
  let sum = 0;
  for (const x of pcm) {
    const a = Math.abs(x);
    if (a > peak) peak = a;
    sum += x * x;
  }
  return { peak, rms: pcm.length === 0 ? 0 : Math.sqrt(sum / pcm.length) };
}

// Decodes batches in order, keeping the previous sequence for its whole life. A worker
// holds one; the page-thread fallback makes a new one at every registration.
export class PcmBatchProcessor {
  #previous: number | null = null;

  process(bytes: Uint8Array): ProcessedBatch {
    const batch = parsePcmBatch(bytes, this.#previous);
    this.#previous = batch.lastSequence;
    return {
      lastSequence: batch.lastSequence,
      frames: batch.frames.map((f) => ({
        source: f.source,
        sequence: f.sequence,
        timestamp: f.timestamp,
        isSpeech: f.isSpeech,
        vpio: f.vpio,
        capturePath: f.capturePath,
        echoCancelled: f.echoCancelled,
        degraded: f.degraded,
        sampleCount: f.pcm.length,
        ...levelsOf(f.pcm),
        sttFrames: toSttFrames(f.source, f.pcm, f.isSpeech === true, f.timestamp),
      })),
    };
  }
}

export type IngestFailureCode =
  | "sequence_gap"
  | "response_order"
  | "packet_magic"
  | "packet_version"
  | "packet_header"
  | "packet_length"
  | "packet_boundary"
  | "worker_message"
  | "worker_runtime"
  | "unknown";

const failureCodes: [string, IngestFailureCode][] = [
  ["sequence gap", "sequence_gap"],
  ["response order", "response_order"],
  ["packet magic", "packet_magic"],
  ["packet version", "packet_version"],
  ["frame header", "packet_header"],
  ["pcm length", "packet_length"],
  ["batch boundary", "packet_boundary"],
  ["unreadable message", "worker_message"],
  ["worker", "worker_runtime"],
];

export function classifyIngestFailure(message: string): IngestFailureCode {
  const lower = message.toLowerCase();
  return failureCodes.find(([needle]) => lower.includes(needle))?.[1] ?? "unknown";
}

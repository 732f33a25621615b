// Builds "BVPC" batches for tests: an 8-byte header and frames with 28-byte headers, every
// field settable so a test can break exactly one of them.

export interface FixtureFrame {
  source?: number;
  flags?: number;
  path?: number;
  sampleRate?: number;
  sequence: number;
  timestamp?: number;
  samples?: number[];
  // Overrides the payload length field (the payload written is still `samples`).
  lengthField?: number;
}

export interface FixtureBatch {
  magic?: string;
  version?: number;
  // Overrides the frame count field.
  count?: number;
  frames: FixtureFrame[];
  // Bytes appended after the last frame.
  trailing?: number;
  // Cuts the finished batch to this many bytes.
  cutTo?: number;
}

export function buildBatch(batch: FixtureBatch): Uint8Array {
  const payloads = batch.frames.map((f) => f.samples ?? [1, -1]);
  const size = 8 + payloads.reduce((n, p) => n + 28 + p.length * 2, 0) + (batch.trailing ?? 0);
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  const magic = batch.magic ?? "BVPC";
  for (let i = 0; i < 4; i++) bytes[i] = magic.charCodeAt(i);
  view.setUint8(4, batch.version ?? 1);
  view.setUint8(5, batch.count ?? batch.frames.length);
  let at = 8;
  batch.frames.forEach((f, index) => {
    const samples = payloads[index] ?? [];
    view.setUint8(at, f.source ?? 1);
    view.setUint8(at + 1, f.flags ?? 0);
    view.setUint8(at + 2, f.path ?? 0);
    view.setUint32(at + 4, f.sampleRate ?? 16000, true);
    view.setBigUint64(at + 8, BigInt(f.sequence), true);
    view.setBigInt64(at + 16, BigInt(f.timestamp ?? 1_700_000_000_000), true);
    view.setUint32(at + 24, f.lengthField ?? samples.length * 2, true);
    samples.forEach((s, i) => view.setInt16(at + 28 + i * 2, s, true));
    at += 28 + samples.length * 2;
  });
  return batch.cutTo === undefined ? bytes : bytes.slice(0, batch.cutTo);
}

export function samplesOf(buffer: ArrayBuffer): number[] {
  return Array.from(new Int16Array(buffer));
}

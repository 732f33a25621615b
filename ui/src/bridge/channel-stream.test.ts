import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type ChannelFrame, FrameReader, readChannelStream } from "./channel-stream";

function encode(frames: { id: number; index: number; payload: Uint8Array }[]): Uint8Array {
  const total = frames.reduce((sum, f) => sum + 12 + f.payload.length, 0);
  const bytes = new Uint8Array(total);
  const view = new DataView(bytes.buffer);
  let at = 0;
  for (const f of frames) {
    view.setUint32(at, f.id, true);
    view.setUint32(at + 4, f.index, true);
    view.setUint32(at + 8, f.payload.length, true);
    bytes.set(f.payload, at + 12);
    at += 12 + f.payload.length;
  }
  return bytes;
}

const asPlain = (frames: ChannelFrame[]) => frames.map((f) => [f.id, f.index, [...new Uint8Array(f.data)]]);

describe("FrameReader", () => {
  it("gives the same frames however the bytes are cut into chunks", () => {
    const frameArb = fc.record({
      id: fc.nat({ max: 0xffffffff }),
      index: fc.nat({ max: 0xffffffff }),
      payload: fc.uint8Array({ maxLength: 300 }),
    });
    fc.assert(
      fc.property(fc.array(frameArb, { maxLength: 8 }), fc.array(fc.nat(), { maxLength: 10 }), (frames, cuts) => {
        const bytes = encode(frames);
        const points = [...new Set(cuts.map((c) => (bytes.length === 0 ? 0 : c % bytes.length)))].sort((a, b) => a - b);
        const reader = new FrameReader();
        const got: ChannelFrame[] = [];
        let from = 0;
        for (const point of [...points, bytes.length]) {
          got.push(...reader.push(bytes.subarray(from, point)));
          from = point;
        }
        expect(asPlain(got)).toEqual(frames.map((f) => [f.id, f.index, [...f.payload]]));
        expect(reader.pending).toBe(0);
      }),
    );
  });

  it("holds back a frame until its last byte arrives", () => {
    const bytes = encode([{ id: 1, index: 2, payload: new Uint8Array([5, 6, 7]) }]);
    const reader = new FrameReader();
    expect(reader.push(bytes.subarray(0, 14))).toEqual([]);
    expect(reader.pending).toBe(14);
    expect(asPlain(reader.push(bytes.subarray(14)))).toEqual([[1, 2, [5, 6, 7]]]);
  });

  it("hands out payloads that do not share memory with later chunks", () => {
    const reader = new FrameReader();
    const chunk = encode([{ id: 1, index: 0, payload: new Uint8Array([1]) }]);
    const [frame] = reader.push(chunk);
    chunk.fill(0);
    expect([...new Uint8Array(frame!.data)]).toEqual([1]);
  });
});

describe("readChannelStream", () => {
  it("delivers every frame and resolves when the stream ends", async () => {
    const bytes = encode([
      { id: 3, index: 0, payload: new Uint8Array([1]) },
      { id: 3, index: 1, payload: new Uint8Array([2]) },
    ]);
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes.subarray(0, 5));
        controller.enqueue(bytes.subarray(5));
        controller.close();
      },
    });
    const got: ChannelFrame[] = [];
    await readChannelStream(body, (frame) => got.push(frame));
    expect(asPlain(got)).toEqual([
      [3, 0, [1]],
      [3, 1, [2]],
    ]);
  });

  it("resolves, keeping what came before, when the stream fails", async () => {
    const bytes = encode([{ id: 3, index: 0, payload: new Uint8Array([1]) }]);
    let pulls = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (pulls++ === 0) controller.enqueue(bytes);
        else controller.error(new TypeError("Load failed"));
      },
    });
    const got: ChannelFrame[] = [];
    await readChannelStream(body, (frame) => got.push(frame));
    expect(asPlain(got)).toEqual([[3, 0, [1]]]);
  });
});

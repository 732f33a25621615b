// Speed of the live transcription hot paths (run by tools/bench.sh through `vitest bench`):
// the lane queue over a simulated two-hour two-lane meeting, the worker's decoding of a
// 4-frame batch, and attribution over a full 6000-segment timeline.
import { bench, describe } from "vitest";
import { buildBatch } from "../../tests/pcm-fixtures";
import { attribute } from "./attribution";
import { DiarizationTimeline } from "./diarization-timeline";
import { LaneCoordinator } from "./lane-coordinator";
import { LaneSendQueue } from "./lane-queue";
import { PcmBatchProcessor } from "./pcm-batch";
import type { QueueClock, QueueHost } from "./send-queue";

// A clock the benchmark moves by hand; interval callbacks run when it passes their time.
class ManualClock implements QueueClock {
  t = 0;
  #timers = new Map<number, { fn: () => void; every: number; at: number }>();
  #next = 1;
  now = () => this.t;
  setInterval = (fn: () => void, ms: number) => {
    const id = this.#next++;
    this.#timers.set(id, { fn, every: ms, at: this.t + ms });
    return id;
  };
  clearInterval = (h: unknown) => void this.#timers.delete(h as number);
  setTimeout = (fn: () => void, ms: number) => {
    const id = this.#next++;
    this.#timers.set(id, { fn, every: 0, at: this.t + ms });
    return id;
  };
  clearTimeout = (h: unknown) => void this.#timers.delete(h as number);
  advance(ms: number): void {
    this.t += ms;
    // Straight over the map (no copy per step, which would be the bench's own
    // allocation): timers added meanwhile are due later and are passed over.
    for (const [id, timer] of this.#timers) {
      if (timer.at > this.t) continue;
      if (timer.every === 0) this.#timers.delete(id);
      else timer.at = this.t + timer.every;
      timer.fn();
    }
  }
}

const host: QueueHost = {
  isReady: () => true,
  hasSocket: () => true,
  isSocketOpen: () => true,
  sendToSocket: () => {},
  sendControl: () => {},
  afterChunkSent: () => {},
  onJobDispatched: () => {},
  onFrameCaptured: () => {},
  onSpeechFrame: () => {},
  onIngestBacklog: () => {},
  onDispatchError: () => {},
  health: () => {},
  debug: () => {},
  milestone: () => {},
};

describe("lane queues over a two-hour two-lane meeting (225,000 frames per lane)", () => {
  const frame = new ArrayBuffer(1024);
  bench(
    "two lanes, speech in 3 s turns alternating with 2 s of silence",
    () => {
      const clock = new ManualClock();
      const coordinator = new LaneCoordinator();
      const lanes = (["mic", "speaker"] as const).map(
        (lane) => new LaneSendQueue({ lane, coordinator, host, epoch: () => 0, clock }),
      );
      lanes.forEach((q) => q.kick());
      const frames = 2 * 3600 * 31.25;
      for (let i = 0; i < frames; i++) {
        const phase = i % 156;
        lanes[0]?.enqueueFrame(frame, "mic", phase < 94, clock.t);
        lanes[1]?.enqueueFrame(frame, "speaker", phase >= 78 && phase < 150, clock.t);
        clock.advance(32);
      }
    },
    { iterations: 3, warmupIterations: 1 },
  );
});

describe("audio-ingest worker", () => {
  const samples = Array.from({ length: 512 }, (_, i) => Math.round(3000 * Math.sin(i / 5)));
  const batch = buildBatch({ frames: [0, 1, 2, 3].map((i) => ({ sequence: i, source: i % 2, flags: 3, samples })) });
  bench("decode and frame one 4-frame batch", () => {
    // A new processor accepts the batch's first sequence, as after a registration.
    new PcmBatchProcessor().process(batch);
  });
});

describe("attribution", () => {
  const timeline = new DiarizationTimeline();
  for (let i = 0; i < 6000; i++) {
    timeline.add({
      startMs: i * 1200,
      endMs: i * 1200 + 1100,
      clusterId: `R${(i % 4) + 1}`,
      kind: "speaker",
      candidates: [],
      spans: [],
      similarity: 0.9,
      margin: 0.2,
      rule: "",
      epoch: 0,
    });
  }
  let at = 0;
  bench("attribute a 4 s capture over 6000 segments", () => {
    at = (at + 7919) % (6000 * 1200 - 5000);
    attribute(timeline, { captureStart: at, captureEnd: at + 4000, voicedMs: 3000, captureEpoch: 0 });
  });
});

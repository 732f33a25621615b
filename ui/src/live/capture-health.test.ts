import { describe, expect, it } from "vitest";
import { captureHealthLine, type HealthClient } from "./capture-health";
import type { LaneStatus, SourceQueueStatus } from "./stt-client";

const queue = (over: Partial<SourceQueueStatus> = {}): SourceQueueStatus => ({
  queuedJobs: 1,
  activeSource: "mic",
  queuedBacklogMs: 96.4,
  oldestQueuedAgeMs: 40.6,
  bufferedFrames: 3,
  failedClosed: false,
  messagesReceived: 12,
  chunksSent: 300,
  ...over,
});

const lane = (over: Partial<LaneStatus>): LaneStatus => ({
  lane: "mic",
  gate: "open",
  socket: "open",
  retryPending: false,
  bufferedFrames: 0,
  oldestQueuedAgeMs: 0,
  messagesReceived: 0,
  ...over,
});

const single = (status: SourceQueueStatus): HealthClient => ({
  getState: () => "open",
  getSourceQueueStatus: () => status,
});

describe("captureHealthLine", () => {
  const base = { now: 10_000, micPath: "aec3_software", micDegraded: false };

  it.each([
    {
      name: "one connection: the shared buffer belongs to the owning source; no lane fields",
      input: { ...base, lastAudible: { mic: 9_000, speaker: 0 }, client: single(queue()) },
      line:
        "[Capture Health] micPath=aec3_software micDegraded=false micAgeMs=1000 speakerAgeMs=-1 micQ=3 speakerQ=0 " +
        "sttState=open sttQueued=1 sttActive=mic sttBacklogMs=96 sttOldestQueuedAgeMs=41 sttMessages=12",
    },
    {
      name: "two lanes: per-lane buffers and gates, a lane whose socket is not open reads down",
      input: {
        ...base,
        micDegraded: true,
        lastAudible: { mic: 4_000, speaker: 9_990 },
        client: {
          getState: () => "connecting",
          getSourceQueueStatus: () => queue({ activeSource: "speaker", bufferedFrames: 7 }),
          getLaneStatus: () => ({
            mic: lane({ bufferedFrames: 2, gate: "opening" }),
            speaker: lane({ lane: "speaker", bufferedFrames: 5, socket: "connecting", gate: "open" }),
          }),
        },
      },
      line:
        "[Capture Health] micPath=aec3_software micDegraded=true micAgeMs=6000 speakerAgeMs=10 micQ=2 speakerQ=5 " +
        "sttState=connecting sttQueued=1 sttActive=speaker sttBacklogMs=96 sttOldestQueuedAgeMs=41 sttMessages=12 " +
        "micLane=opening speakerLane=down",
    },
    {
      name: "no client yet: nothing queued, state none",
      input: { ...base, micPath: "raw_cpal", lastAudible: { mic: 0, speaker: 0 }, client: undefined },
      line:
        "[Capture Health] micPath=raw_cpal micDegraded=false micAgeMs=-1 speakerAgeMs=-1 micQ=0 speakerQ=0 " +
        "sttState=none sttQueued=0 sttActive=none sttBacklogMs=0 sttOldestQueuedAgeMs=0 sttMessages=0",
    },
  ])("$name", ({ input, line }) => {
    expect(captureHealthLine(input)).toBe(line);
  });
});

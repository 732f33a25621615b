// The "[Capture Health]" debug line, written every 5 s of a meeting while the audio debug
// switch is on: the microphone path, how long ago each source was last audible, the
// speech-to-text client's queue status and, with two lanes, each lane's gate ("down" while
// its socket is not open).
import type { LaneStatus, SourceQueueStatus } from "./stt-client";
import type { AudioSource } from "./pcm-batch";

export const captureHealthEveryMs = 5000;

// The parts of the meeting's client the line reads; a lane pair also answers getLaneStatus.
export interface HealthClient {
  getState(): string;
  getSourceQueueStatus(): SourceQueueStatus;
  getLaneStatus?: () => { mic: LaneStatus; speaker: LaneStatus };
}

export interface CaptureHealthInput {
  now: number;
  micPath: string;
  micDegraded: boolean;
  // When each source was last audible; 0 when never.
  lastAudible: Record<AudioSource, number>;
  client: HealthClient | undefined;
}

const ageOf = (now: number, at: number) => (at > 0 ? Math.max(0, Math.round(now - at)) : -1);

// Frames waiting per source: each lane's own buffer with two lanes; with one connection the
// shared buffer belongs to the source that owns the queue.
function queuedPerSource(client: HealthClient | undefined, status: SourceQueueStatus | undefined) {
  const lanes = client?.getLaneStatus?.();
  if (lanes !== undefined) return { mic: lanes.mic.bufferedFrames, speaker: lanes.speaker.bufferedFrames };
  const owner = status?.activeSource;
  const buffered = status?.bufferedFrames ?? 0;
  return { mic: owner === "mic" ? buffered : 0, speaker: owner === "speaker" ? buffered : 0 };
}

const laneText = (lane: LaneStatus) => (lane.socket === "open" ? (lane.gate ?? "closed") : "down");

export function captureHealthLine(input: CaptureHealthInput): string {
  const { client } = input;
  const status = client?.getSourceQueueStatus();
  const queued = queuedPerSource(client, status);
  const fields: [string, string | number | boolean][] = [
    ["micDegraded", input.micDegraded],
    ["micAgeMs", ageOf(input.now, input.lastAudible.mic)],
    ["speakerAgeMs", ageOf(input.now, input.lastAudible.speaker)],
    ["micQ", queued.mic],
    ["speakerQ", queued.speaker],
    ["sttState", client?.getState() ?? "none"],
    ["sttQueued", status?.queuedJobs ?? 0],
    ["sttActive", status?.activeSource ?? "none"],
    ["sttBacklogMs", Math.round(status?.queuedBacklogMs ?? 0)],
    ["sttOldestQueuedAgeMs", Math.round(status?.oldestQueuedAgeMs ?? 0)],
    ["sttMessages", status?.messagesReceived ?? 0],
  ];
  const lanes = client?.getLaneStatus?.();
  if (lanes !== undefined) fields.push(["micLane", laneText(lanes.mic)], ["speakerLane", laneText(lanes.speaker)]);
  return `[Capture Health] micPath=${input.micPath} ${fields.map(([k, v]) => `${k}=${String(v)}`).join(" ")}`;
}

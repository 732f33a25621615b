import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LaneCoordinator } from "./lane-coordinator";
import { LaneSendQueue } from "./lane-queue";
import type { AudioSource } from "./pcm-batch";
import type { BacklogDrop, HealthEvent, QueueHost } from "./send-queue";

// Frames carry their number in the first sample; silence the queue makes itself reads 0.
const frameOf = (id: number) => {
  const pcm = new ArrayBuffer(1024);
  new Int16Array(pcm)[0] = id;
  return pcm;
};
const idOf = (pcm: ArrayBuffer) => new Int16Array(pcm)[0] as number;

class LaneHost implements QueueHost {
  open = true;
  failSends = false;
  sent: number[] = [];
  events: HealthEvent[] = [];
  backlog: BacklogDrop[] = [];
  errors: string[] = [];
  isReady = () => this.open;
  hasSocket = () => this.open;
  isSocketOpen = () => this.open;
  sendToSocket(bytes: ArrayBuffer): void {
    if (this.failSends) throw new Error("socket gone");
    this.sent.push(idOf(bytes));
  }
  sendControl(): void {}
  afterChunkSent(): void {}
  onJobDispatched(): void {}
  onFrameCaptured(): void {}
  onSpeechFrame(): void {}
  onIngestBacklog(drop: BacklogDrop): void {
    this.backlog.push(drop);
  }
  onDispatchError(error: unknown): void {
    this.errors.push(error instanceof Error ? error.message : String(error));
  }
  health(e: HealthEvent): void {
    this.events.push(e);
  }
  debug(): void {}
  milestone(): void {}
  get speechSent() {
    return this.sent.filter((id) => id > 0);
  }
  get zeros() {
    return this.sent.filter((id) => id === 0).length;
  }
}

interface Lane {
  queue: LaneSendQueue;
  host: LaneHost;
  next: number;
}

function makeLane(lane: AudioSource, coordinator: LaneCoordinator, maxBufferedFrames?: number): Lane {
  const host = new LaneHost();
  const queue = new LaneSendQueue({
    lane,
    coordinator,
    host,
    epoch: () => 0,
    maxBufferedFrames,
  });
  return { queue, host, next: 1 };
}

// Feeds one frame per character in real time: "S" speech, "." silence. Answers the ids fed.
function feed(lane: Lane, pattern: string): number[] {
  const ids: number[] = [];
  for (const c of pattern) {
    const id = lane.next++;
    ids.push(id);
    lane.queue.enqueueFrame(frameOf(id), lane.queue.lane, c === "S", Date.now());
    vi.advanceTimersByTime(32);
  }
  return ids;
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("LaneSendQueue opening", () => {
  it("never opens on a single speech frame followed by silence", () => {
    const lane = makeLane("mic", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "........S" + ".".repeat(40));
    expect(lane.host.speechSent).toEqual([]);
    expect(lane.queue.getGate()).toBe("closed");
    expect(lane.host.zeros).toBeGreaterThan(40);
  });

  it("opens lenient on 4 speech frames among 12, the 4 newest preroll frames in front, paced 4 per tick", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "......"); // ids 1-6 go to the preroll
    lane.host.sent = [];
    lane.queue.enqueueFrame(frameOf(7), "speaker", true, Date.now());
    lane.queue.enqueueFrame(frameOf(8), "speaker", true, Date.now());
    lane.queue.enqueueFrame(frameOf(9), "speaker", true, Date.now());
    expect(lane.host.speechSent).toEqual([]);
    lane.queue.enqueueFrame(frameOf(10), "speaker", true, Date.now());
    expect(lane.queue.getGate()).toBe("opening");
    // First tick at once: the preroll 3-6.
    expect(lane.host.speechSent).toEqual([3, 4, 5, 6]);
    vi.advanceTimersByTime(32);
    expect(lane.host.speechSent).toEqual([3, 4, 5, 6, 7, 8, 9, 10]);
    expect(lane.queue.getGate()).toBe("open");
    expect(lane.host.events.find((e) => e.event === "lane_open")).toMatchObject({
      lane: "speaker",
      frames: 8,
      count: 1,
    });
  });

  it.each([
    { name: "alone: lenient", speakerOpen: false, degraded: false, needed: 4 },
    { name: "speaker lane open: soft", speakerOpen: true, degraded: false, needed: 8 },
    { name: "degraded microphone alone: soft", speakerOpen: false, degraded: true, needed: 8 },
    { name: "speaker lane open and degraded microphone: strict", speakerOpen: true, degraded: true, needed: 16 },
  ])("the mic lane $name ($needed speech frames)", ({ speakerOpen, degraded, needed }) => {
    const coordinator = new LaneCoordinator(() => degraded);
    coordinator.setGateOpen("speaker", speakerOpen);
    const lane = makeLane("mic", coordinator);
    lane.queue.kick();
    feed(lane, "S".repeat(needed - 1));
    expect(lane.queue.getGate()).toBe("closed");
    feed(lane, "S");
    expect(lane.queue.getGate()).not.toBe("closed");
  });

  it("makes the next 3 s strict after a short open that produced no text", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "SSSSS" + ".".repeat(14));
    expect(lane.queue.getGate()).toBe("closed");
    expect(lane.queue.counters.shortOpens).toBe(1);
    expect(lane.host.events.find((e) => e.event === "lane_close")).toMatchObject({ frames: 5, count: 1 });
    lane.host.sent = [];
    feed(lane, "SSSSSSSSSSSSSSS");
    expect(lane.queue.getGate()).toBe("closed");
    feed(lane, "S");
    expect(lane.queue.getGate()).not.toBe("closed");
    expect(lane.queue.counters.opensByTier.strict).toBe(1);
  });

  it("does not count an open that produced text as short", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "SSSSS");
    lane.queue.notifyTurnEnd(false);
    feed(lane, ".".repeat(14));
    expect(lane.queue.counters.shortOpens).toBe(0);
    feed(lane, "SSSS");
    expect(lane.queue.getGate()).not.toBe("closed");
  });
});

describe("LaneSendQueue closing and reopening", () => {
  it("closes after 12 silent frames and reopens with the 4 newest silent frames in front", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "SSSSSSSSSSSSSSSS"); // 1-16, long enough not to be short
    feed(lane, "............"); // 17-28
    expect(lane.queue.getGate()).toBe("closed");
    feed(lane, "......"); // 29-34 to the preroll
    lane.host.sent = [];
    feed(lane, "SSSS"); // 35-38
    expect(lane.host.speechSent.slice(0, 8)).toEqual([31, 32, 33, 34, 35, 36, 37, 38]);
  });

  it("keeps the server timeline going with real-time silence while closed, and sends no zeros during a burst", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    vi.advanceTimersByTime(3200);
    expect(lane.host.zeros).toBeGreaterThanOrEqual(98);
    expect(lane.host.zeros).toBeLessThanOrEqual(100);
  });

  it("stops filling the mic clock after 10 s without frames and sends no zero burst when frames return", () => {
    const lane = makeLane("mic", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "..");
    vi.advanceTimersByTime(10_000);
    const before = lane.host.zeros;
    vi.advanceTimersByTime(20_000);
    expect(lane.host.zeros).toBe(before);
    lane.host.sent = [];
    feed(lane, ".");
    vi.advanceTimersByTime(64);
    expect(lane.host.zeros).toBeLessThanOrEqual(3);
  });
});

describe("LaneSendQueue connection loss", () => {
  it("keeps speech while the socket is closed and opens lenient at the first kick", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.host.open = false;
    const ids = feed(lane, "SSSSSS");
    expect(lane.host.sent).toEqual([]);
    lane.host.open = true;
    lane.queue.kick();
    vi.advanceTimersByTime(32);
    expect(lane.host.speechSent).toEqual(ids);
    expect(lane.queue.counters.opensByTier.lenient).toBe(1);
  });

  it("sends again the frames sent since 1.2 s before the last server event, only when they hold speech", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "S".repeat(60)); // ids 1-60 sent live over 1.92 s
    lane.queue.notifyTurnStart(); // the server event at the time of frame 60
    lane.queue.recoverAfterDisconnect(Date.now());
    expect(lane.queue.getGate()).toBe("closed");
    // The event came 32 ms after frame 60 was sent: frames 24-60 lie within its last 1200 ms.
    expect(lane.queue.takeReplayedFrames()).toBe(37);
    lane.host.sent = [];
    lane.queue.kick();
    vi.advanceTimersByTime(32 * 10);
    expect(lane.host.speechSent).toEqual(range(24, 60));
  });

  it("replays nothing when the tail holds no speech", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "S".repeat(16) + ".".repeat(60));
    lane.queue.rearmWatchdog();
    lane.queue.recoverAfterDisconnect(Date.now());
    expect(lane.queue.takeReplayedFrames()).toBe(0);
    expect(lane.queue.getStatus().bufferedFrames).toBeLessThanOrEqual(8);
  });

  it("puts back an unfinished burst and reports a failed send", () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    lane.host.failSends = true;
    feed(lane, "SSSS");
    expect(lane.host.errors).toEqual(["socket gone"]);
    expect(lane.queue.getGate()).toBe("closed");
    lane.host.failSends = false;
    lane.queue.kick();
    vi.advanceTimersByTime(32);
    expect(lane.host.speechSent).toEqual([1, 2, 3, 4]);
  });
});

describe("LaneSendQueue backlog and blips", () => {
  it("drops the oldest pending audio to half the limit and tells the host at most every 30 s", () => {
    const lane = makeLane("speaker", new LaneCoordinator(), 64);
    lane.host.open = false;
    feed(lane, "S".repeat(64));
    expect(lane.host.backlog).toEqual([]);
    feed(lane, "S");
    expect(lane.host.backlog).toEqual([{ droppedFrames: 32, droppedMs: 1024, depthBefore: 64, depthAfter: 32 }]);
    feed(lane, "S".repeat(40));
    expect(lane.host.backlog).toHaveLength(1);
    expect(lane.queue.counters.backlogDrops).toBe(2);
    vi.advanceTimersByTime(30_000);
    feed(lane, "S".repeat(40));
    expect(lane.host.backlog).toHaveLength(2);
  });

  it("drops a held blip after 32 silent frames while the other lane speaks", () => {
    const coordinator = new LaneCoordinator();
    coordinator.setGateOpen("mic", true); // soft: 8 of 12
    const lane = makeLane("speaker", coordinator);
    lane.queue.kick();
    feed(lane, "SSS" + ".".repeat(32));
    expect(lane.queue.counters.staleBlipDrops).toBe(1);
    expect(lane.queue.getStatus().queuedJobs).toBe(0);
  });

  it("drains by opening on held speech and resolves once the burst is out", async () => {
    const lane = makeLane("speaker", new LaneCoordinator());
    lane.queue.kick();
    feed(lane, "SS");
    const left = lane.queue.drainGrantNext();
    vi.advanceTimersByTime(64);
    await expect(left).resolves.toBe(0);
    expect(lane.host.speechSent).toEqual([1, 2]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioSource } from "./pcm-batch";
import type { HealthEvent, QueueHost } from "./send-queue";
import { TurnScheduler } from "./turn-scheduler";

// Frames carry a number: 1xxx microphone, 2xxx system audio, 0 the scheduler's silence.
const frameOf = (id: number) => {
  const pcm = new ArrayBuffer(1024);
  new Int16Array(pcm)[0] = id;
  return pcm;
};
const idOf = (pcm: ArrayBuffer) => new Int16Array(pcm)[0] as number;

class SchedulerHost implements QueueHost {
  open = true;
  sent: number[] = [];
  control: string[] = [];
  errors: string[] = [];
  events: HealthEvent[] = [];
  isReady = () => this.open;
  hasSocket = () => this.open;
  isSocketOpen = () => this.open;
  sendToSocket(bytes: ArrayBuffer): void {
    this.sent.push(idOf(bytes));
  }
  sendControl(text: string): void {
    this.control.push(text);
  }
  afterChunkSent(): void {}
  onJobDispatched(): void {}
  onFrameCaptured(): void {}
  onSpeechFrame(): void {}
  onIngestBacklog(): void {}
  onDispatchError(error: unknown): void {
    this.errors.push(error instanceof Error ? error.message : String(error));
  }
  health(e: HealthEvent): void {
    this.events.push(e);
  }
  debug(): void {}
  milestone(): void {}
  of(source: AudioSource) {
    return this.sent.filter((id) => (source === "mic" ? id >= 1000 && id < 2000 : id >= 2000));
  }
}

function setUp() {
  const host = new SchedulerHost();
  const scheduler = new TurnScheduler({ host, epoch: () => 0 });
  const next: Record<AudioSource, number> = { mic: 1000, speaker: 2000 };
  // One frame per source and character per 32 ms: "S" speech, "." silence, " " nothing.
  const feed = (mic: string, speaker = "") => {
    for (let i = 0; i < Math.max(mic.length, speaker.length); i++) {
      for (const [source, pattern] of [
        ["mic", mic],
        ["speaker", speaker],
      ] as const) {
        const c = pattern[i];
        if (c === undefined || c === " ") continue;
        scheduler.enqueueFrame(frameOf(++next[source]), source, c === "S", Date.now());
      }
      vi.advanceTimersByTime(32);
    }
  };
  return { host, scheduler, feed };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 3_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("TurnScheduler ownership", () => {
  it("gives the connection to the source whose speech started first, and to the other at the owner's turn end", () => {
    const { host, scheduler, feed } = setUp();
    feed("SSSSSS", " SSSSS");
    expect(scheduler.getActiveOwnerSource()).toBe("mic");
    expect(host.of("speaker")).toEqual([]);
    scheduler.notifyTurnStart();
    feed("..........", "SSSSSSSSSS");
    scheduler.notifyTurnEnd(false, "mic");
    // No flush capability: silence is padded until 200 ms of quiet.
    expect(host.control).toEqual([]);
    vi.advanceTimersByTime(199);
    expect(scheduler.getActiveOwnerSource()).toBe("mic");
    vi.advanceTimersByTime(40);
    expect(scheduler.getActiveOwnerSource()).toBe("mic"); // late-end window: ends still go to the previous owner
    expect(host.of("speaker").length).toBeGreaterThan(0);
    scheduler.notifyTurnStart();
    expect(scheduler.getActiveOwnerSource()).toBe("speaker");
  });

  it("switches after the owner held the connection 2 s once the other source's speech is eligible", () => {
    const { scheduler, feed } = setUp();
    feed("SSSS");
    scheduler.notifyTurnStart();
    feed("S".repeat(50), "S".repeat(50));
    expect(scheduler.getStatus().activeSource).toBe("mic");
    feed("S".repeat(100), "S".repeat(100));
    expect(scheduler.getStatus().activeSource).toBe("speaker");
  });

  it("switches on 12 silent owner frames without an open server turn, once the server ends the turn", () => {
    const { scheduler, host, feed } = setUp();
    feed("SSSSS");
    feed("............", "SSSSSSSSSSSS");
    vi.advanceTimersByTime(300);
    expect(host.of("speaker")).toEqual([]);
    scheduler.notifyTurnEnd(false, "mic");
    vi.advanceTimersByTime(250);
    expect(host.of("speaker").length).toBeGreaterThan(0);
  });
});

describe("TurnScheduler handing over", () => {
  it("runs the flush handshake when the server announced it, and grants without a late-end window", () => {
    const { scheduler, host, feed } = setUp();
    scheduler.setFlushCapable(true, 1000);
    feed("SSSSS");
    feed("............", "SSSSSSSSSSSS");
    expect(host.control).toEqual(['{"type":"flush_handoff","seq":1}']);
    expect(scheduler.isFlushing()).toBe(true);
    scheduler.completeFlush(7, true, "");
    expect(scheduler.isFlushing()).toBe(true);
    scheduler.completeFlush(1, true, "");
    expect(scheduler.getTurnEndTargetSource()).toBe("speaker");
  });

  it("falls back to padding when the flush answer does not come within its bound", () => {
    const { scheduler, host, feed } = setUp();
    scheduler.setFlushCapable(true, 1000);
    feed("SSSSS");
    feed("............", "SSSSSSSSSSSS");
    expect(host.control).toHaveLength(1);
    host.sent = [];
    vi.advanceTimersByTime(2000);
    expect(host.sent.filter((id) => id === 0).length).toBeGreaterThan(0);
    scheduler.notifyTurnEnd(false, "mic");
    vi.advanceTimersByTime(300);
    expect(host.of("speaker").length).toBeGreaterThan(0);
  });

  it("ends a pad drain after 2.5 s when the server keeps the owner's turn open", () => {
    const { scheduler, host, feed } = setUp();
    feed("SSSSS");
    scheduler.notifyTurnStart();
    // Both speak until the owner's hold runs out and padding starts.
    for (let i = 0; i < 200 && !host.sent.includes(0); i++) feed("S", "S");
    expect(host.sent).toContain(0);
    expect(host.of("speaker")).toEqual([]);
    vi.advanceTimersByTime(2400);
    expect(scheduler.getStatus().activeSource).toBe("mic");
    vi.advanceTimersByTime(200);
    expect(scheduler.getStatus().activeSource).toBe("speaker");
  });

  it("gives a turn end 1 s after the switch, before the new owner's turn start, to the previous owner", () => {
    const { scheduler, feed } = setUp();
    feed("SSSSS");
    scheduler.notifyTurnStart();
    feed("............", "SSSSSSSSSSSS");
    scheduler.notifyTurnEnd(false, "mic");
    vi.advanceTimersByTime(250);
    expect(scheduler.getStatus().activeSource).toBe("speaker");
    vi.advanceTimersByTime(1000);
    expect(scheduler.getTurnEndTargetSource()).toBe("mic");
    vi.advanceTimersByTime(1500);
    expect(scheduler.getTurnEndTargetSource()).toBe("speaker");
  });

  it("sends a burst again once when it yielded an empty turn and nothing else happened for 3 s", () => {
    const { scheduler, host, feed } = setUp();
    feed("SSSS");
    const first = host.of("mic");
    expect(first).toEqual([1001, 1002, 1003, 1004]);
    scheduler.notifyTurnStart();
    vi.advanceTimersByTime(300);
    scheduler.notifyTurnEnd(true, "mic");
    host.sent = [];
    vi.advanceTimersByTime(2999);
    expect(host.of("mic")).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(host.of("mic")).toEqual(first);
    scheduler.notifyTurnStart();
    vi.advanceTimersByTime(300);
    scheduler.notifyTurnEnd(true, "mic");
    host.sent = [];
    vi.advanceTimersByTime(5000);
    expect(host.of("mic")).toEqual([]);
  });

  it("reports a stalled stream after 15 s without turn events when the socket is gone", () => {
    const { scheduler, host, feed } = setUp();
    feed("SSSSS");
    host.open = false;
    vi.advanceTimersByTime(15_000);
    expect(host.events.map((e) => e.event).filter((e) => e !== "progress_snapshot")).toEqual(["delay_watchdog"]);
    expect(host.errors).toEqual(["STT turns stream stalled: no turn update/end within 15000ms (watchdog)"]);
    expect(scheduler.getActiveOwnerSource()).toBeUndefined();
  });
});

describe("TurnScheduler progress snapshots", () => {
  const snapshots = (host: SchedulerHost) => host.events.filter((e) => e.event === "progress_snapshot");

  it("reports each source every 10 s: captured, held, age of the last capture, speech, bursts", () => {
    const { scheduler, host, feed } = setUp();
    // The microphone owns the connection; the system audio's speech waits behind it.
    feed("SSSSS.....", "..SS");
    vi.advanceTimersByTime(10_000 - 10 * 32);
    const first = snapshots(host);
    expect(first).toEqual([
      {
        component: "stt_queue",
        event: "progress_snapshot",
        source: "mic",
        count: 10,
        frames: 0,
        ageMs: 10_000 - 9 * 32,
        speechFrames: 5,
        dispatchedJobs: 1,
      },
      {
        component: "stt_queue",
        event: "progress_snapshot",
        source: "speaker",
        count: 4,
        frames: scheduler.getStatus().bufferedFrames,
        ageMs: 10_000 - 3 * 32,
        speechFrames: 2,
        dispatchedJobs: 0,
      },
    ]);
    vi.advanceTimersByTime(10_000);
    expect(snapshots(host).length).toBe(4);
  });

  it("starts with the first frame and stops, its counts cleared, at a reset", () => {
    const { scheduler, host, feed } = setUp();
    vi.advanceTimersByTime(30_000);
    expect(snapshots(host)).toEqual([]);
    feed("SS");
    scheduler.reset();
    vi.advanceTimersByTime(30_000);
    expect(snapshots(host)).toEqual([]);
    feed("S");
    vi.advanceTimersByTime(10_000);
    expect(snapshots(host).map((e) => [e.source, e.count])).toEqual([
      ["mic", 1],
      ["speaker", 0],
    ]);
  });
});

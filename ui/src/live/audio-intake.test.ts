import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildBatch, samplesOf } from "../../tests/pcm-fixtures";
import { AudioIntake, type ChannelLike, deviceReturnCheckMs, type SttSink } from "./audio-intake";
import type { WorkerLike } from "./ingest-worker-client";
import { handleProcessRequest, type ProcessRequest } from "./ingest-worker-protocol";
import type { AudioSource } from "./pcm-batch";
import { PcmBatchProcessor } from "./pcm-batch";
import { systemClock } from "./send-queue";
import type { ToastOptions } from "../shell/toasts";
// The back end's one command table, read for the argument check at the end.
import { commandRows } from "../testing/command-rows";

interface Sent {
  pcm: number[];
  source: AudioSource;
  isSpeech: boolean;
  timestamp: number;
}

class RecordingSink implements SttSink {
  frames: Sent[] = [];
  enqueueSourcePcmFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void {
    this.frames.push({ pcm: samplesOf(pcm), source, isSpeech, timestamp });
  }
  getSourceQueueStatus() {
    return { activeSource: undefined, queuedJobs: 0, bufferedFrames: 0 };
  }
}

// A worker that answers every batch on the next macrotask, as a real one would.
class InlineWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly processor = new PcmBatchProcessor();
  postMessage(message: unknown): void {
    const { reply } = handleProcessRequest(this.processor, message as ProcessRequest, () => Date.now());
    setTimeout(() => this.onmessage?.({ data: reply } as MessageEvent), 0);
  }
  terminate(): void {}
}

const allInvokes: { cmd: string; args: Record<string, unknown> }[] = [];

function setUp(
  options: {
    worker?: boolean;
    capturing?: boolean;
    registerDelayMs?: number;
    // Answers of other commands (null when absent).
    answer?: (cmd: string) => unknown;
    inTransition?: () => boolean;
    vadConfig?: unknown;
  } = {},
) {
  const invokes: { cmd: string; args: Record<string, unknown> }[] = [];
  const toasts: { title: string; description: string; options: ToastOptions }[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const channels: ChannelLike[] = [];
  const logs: string[] = [];
  let nextRegistration = 1;
  const failing = new Set<string>();
  const sink = new RecordingSink();
  let sourceChanges = 0;
  const intake = new AudioIntake({
    invoke: (cmd, args = {}) => {
      invokes.push({ cmd, args });
      allInvokes.push({ cmd, args });
      if (failing.has(cmd)) return Promise.reject(`${cmd} failed`);
      if (cmd === "register_audio_pcm_channel") {
        const id = nextRegistration++;
        return new Promise((resolve) => setTimeout(() => resolve(id), options.registerDelayMs ?? 0));
      }
      return Promise.resolve(options.answer?.(cmd) ?? null);
    },
    listen: (event, handler) => {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
    makeChannel: () => {
      const channel: ChannelLike = { onmessage: undefined };
      channels.push(channel);
      return channel;
    },
    createWorker: options.worker === true ? () => new InlineWorker() : undefined,
    toast: (title, description, o) => toasts.push({ title, description, options: o }),
    devLog: (line) => logs.push(line),
    log: (line) => logs.push(line),
    clock: systemClock,
    meeting: {
      isCapturing: () => options.capturing ?? true,
      client: () => sink,
      ensureClient: () => {},
      vadConfig: () => options.vadConfig ?? null,
      outputDevice: () => "default",
      inTransition: options.inTransition,
      sourcesChanged: () => sourceChanges++,
    },
  });
  const send = (bytes: Uint8Array) => channels[channels.length - 1]?.onmessage?.(bytes.buffer);
  const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload);
  const cmds = () => invokes.map((i) => i.cmd);
  return {
    intake,
    invokes,
    toasts,
    sink,
    send,
    emit,
    cmds,
    logs,
    failing,
    channels,
    sourceChanges: () => sourceChanges,
  };
}

const settle = () => vi.advanceTimersByTimeAsync(1);

// Runs a step that registers the channel, letting the registration's answer arrive.
async function attached(intake: AudioIntake, step: () => Promise<void> = () => intake.attach()) {
  const done = step();
  await vi.advanceTimersByTimeAsync(1);
  await done;
}

// Four frames of 600 samples over two batches: speech on system audio, then the microphone.
function stream(from = 1) {
  const samples = Array.from({ length: 600 }, (_, i) => ((i * 37) % 2000) - 1000);
  return [
    buildBatch({
      frames: [
        { sequence: from, source: 0, flags: 3, timestamp: 1000, samples },
        { sequence: from + 1, source: 1, flags: 1, timestamp: 1000, samples },
      ],
    }),
    buildBatch({
      frames: [
        { sequence: from + 2, source: 0, flags: 1, timestamp: 1040, samples },
        { sequence: from + 3, source: 1, flags: 3, timestamp: 1040, samples },
      ],
    }),
  ];
}

beforeEach(() => {
  vi.useFakeTimers({ now: 2_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("AudioIntake batches", () => {
  it("registers, hands the STT frames on in order and acknowledges the highest sequence", async () => {
    const s = setUp();
    await attached(s.intake);
    for (const batch of stream(40)) s.send(batch);
    await settle();
    expect(s.sink.frames.map((f) => [f.source, f.isSpeech, f.timestamp])).toEqual([
      ["speaker", true, 1000],
      ["speaker", true, 1032],
      ["mic", false, 1000],
      ["mic", false, 1032],
      ["speaker", false, 1040],
      ["speaker", false, 1072],
      ["mic", true, 1040],
      ["mic", true, 1072],
    ]);
    const acks = s.invokes.filter((i) => i.cmd === "ack_audio_pcm_batch").map((i) => i.args);
    expect(acks[acks.length - 1]).toEqual({ registrationId: 1, lastSequence: 43 });
  });

  it("gives identical frames and acks through the worker and on the page thread", async () => {
    const page = setUp();
    const worker = setUp({ worker: true });
    for (const s of [page, worker]) {
      await attached(s.intake);
      for (const batch of stream(7)) s.send(batch);
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(worker.logs).toContain("[Audio IPC] PCM decoding and STT framing moved to audio worker");
    expect(worker.sink.frames).toEqual(page.sink.frames);
    const acks = (s: typeof page) => s.invokes.filter((i) => i.cmd === "ack_audio_pcm_batch").map((i) => i.args);
    expect(acks(worker)[acks(worker).length - 1]).toEqual(acks(page)[acks(page).length - 1]);
  });

  it("keeps messages that arrive before the registration id and processes them in order", async () => {
    const s = setUp({ registerDelayMs: 50 });
    const attaching = s.intake.attach();
    await vi.advanceTimersByTimeAsync(10);
    const [a, b] = stream(1);
    s.channels[0]?.onmessage?.(a?.buffer);
    s.channels[0]?.onmessage?.(b?.buffer);
    expect(s.sink.frames).toEqual([]);
    await vi.advanceTimersByTimeAsync(50);
    await attaching;
    await settle();
    expect(s.sink.frames).toHaveLength(8);
  });

  it.each([
    { name: "sequence gap", batch: () => buildBatch({ frames: [{ sequence: 9 }] }), code: "sequence_gap" },
    { name: "bad magic", batch: () => buildBatch({ magic: "BVPX", frames: [{ sequence: 5 }] }), code: "packet_magic" },
    {
      name: "odd payload",
      batch: () => buildBatch({ frames: [{ sequence: 5, lengthField: 3 }] }),
      code: "packet_length",
    },
  ])("fail-stops on a $name: disables the channel, stops capture and pauses", async ({ batch, code }) => {
    const s = setUp();
    await attached(s.intake);
    s.send(buildBatch({ frames: [{ sequence: 4 }] }));
    s.send(batch());
    s.send(buildBatch({ frames: [{ sequence: 5 }] }));
    await settle();
    expect(s.sink.frames.filter((f) => f.timestamp === 1_700_000_000_000)).toHaveLength(1);
    expect(s.invokes.find((i) => i.cmd === "log_audio_thread_health_event")?.args).toMatchObject({
      event: "failure",
      failureCode: code,
    });
    expect(s.cmds()).toEqual(
      expect.arrayContaining([
        "disable_audio_pcm_channel",
        "stop_mic_capture",
        "stop_system_audio_capture",
        "unregister_audio_pcm_channel",
      ]),
    );
    expect(s.cmds().filter((c) => c === "disable_audio_pcm_channel")).toHaveLength(1);
    expect(s.intake.isPaused() && s.intake.isRecoveryPaused()).toBe(true);
    const channelToasts = s.toasts.filter((t) => t.options.id === "audio-pcm-channel-error");
    expect(channelToasts.map((t) => t.title)).toEqual(["Audio capture stopped to protect accuracy"]);
    expect(() => s.intake.assertOrderedTransportHealthy()).toThrow();
  });

  it("treats a failed ack as a transport failure", async () => {
    const s = setUp();
    await attached(s.intake);
    s.failing.add("ack_audio_pcm_batch");
    s.send(buildBatch({ frames: [{ sequence: 1 }] }));
    await settle();
    expect(s.cmds()).toContain("disable_audio_pcm_channel");
  });

  it("starts every meeting on a fresh registration that accepts any first sequence", async () => {
    const s = setUp();
    await attached(s.intake);
    s.send(buildBatch({ frames: [{ sequence: 100 }] }));
    await attached(s.intake, () => s.intake.openAudioBoundary());
    expect(s.intake.registrationId).toBe(2);
    s.send(buildBatch({ frames: [{ sequence: 3 }] }));
    await settle();
    expect(s.cmds()).not.toContain("disable_audio_pcm_channel");
    expect(s.sink.frames).toHaveLength(2);
  });
});

describe("AudioIntake JSON chunks", () => {
  it("handles microphone and system-audio chunks sent as JSON like decoded frames", async () => {
    const s = setUp();
    await attached(s.intake);
    // Microphone bytes as little-endian pairs: 1, -2, then 598 zeros (600 samples).
    const data = [1, 0, 0xfe, 0xff, ...new Array<number>(1196).fill(0)];
    s.emit("mic-chunk", {
      data,
      sample_rate: 16000,
      timestamp: 5000,
      is_speech: true,
      vpio: false,
      capture_path: "aec3_software",
      echo_cancelled: true,
      degraded: false,
    });
    s.emit("audio-chunk-test", { samples: [100, -100, 40000], timestamp: 6000, is_speech: false });
    s.emit("audio-chunk-test", { samples: "nope", timestamp: 6000 });
    expect(s.sink.frames.map((f) => [f.source, f.isSpeech, f.timestamp])).toEqual([
      ["mic", true, 5000],
      ["mic", true, 5032],
      ["speaker", false, 6000],
    ]);
    expect(s.sink.frames[0]?.pcm.slice(0, 2)).toEqual([0, -2]);
    expect(s.sink.frames[2]?.pcm.slice(0, 3)).toEqual([99, -100, 32766]);
    expect(s.intake.micPath).toBe("aec3_software");
    expect(s.intake.micDegraded).toBe(false);
    expect(s.cmds()).not.toContain("ack_audio_pcm_batch");
  });
});

describe("AudioIntake failures and recovery", () => {
  it("pauses on a channel error, says it will resume, and resumes by itself after 3 s", async () => {
    const s = setUp();
    await attached(s.intake);
    s.emit("audio-pcm-channel-error", { registration_id: 1, message: "credit window overrun" });
    expect(s.intake.isRecoveryPaused()).toBe(true);
    expect(s.toasts[0]?.description.endsWith(" Brisvale will also try to resume by itself.")).toBe(true);
    expect(s.toasts[0]?.options).toMatchObject({
      actionLabel: "Resume capture",
      forwardedActionEvent: "request-resume-paused-capture",
    });
    await vi.advanceTimersByTimeAsync(2990);
    expect(s.cmds()).not.toContain("start_mic_capture");
    await vi.advanceTimersByTimeAsync(20);
    expect(s.cmds()).toEqual(
      expect.arrayContaining(["start_mic_capture", "start_system_audio_capture", "wait_mic_first_audio"]),
    );
    expect(s.intake.isPaused()).toBe(false);
    expect(s.toasts[s.toasts.length - 1]?.title).toBe("Audio capture resumed");
  });

  it("ignores a channel error of an older registration", async () => {
    const s = setUp();
    await attached(s.intake);
    s.emit("audio-pcm-channel-error", { registration_id: 7, message: "x" });
    expect(s.intake.isPaused()).toBe(false);
  });

  it("keeps system audio running when the microphone is lost, with 16 silent frames and a retry toast", async () => {
    const s = setUp();
    await attached(s.intake);
    s.emit("audio-capture-integrity-error", { source: "mic", reason: "device_recovery_timeout", recoverable: true });
    expect(s.intake.isPaused()).toBe(false);
    expect(s.sink.frames.filter((f) => f.source === "mic" && !f.isSpeech)).toHaveLength(16);
    expect(s.toasts.map((t) => [t.title, t.options.id, t.options.actionLabel])).toEqual([
      ["Microphone disconnected", "audio-source-lost-mic", "Retry microphone"],
    ]);
    expect(s.toasts[0]?.description).not.toMatch(/Windows/);
    await s.intake.retryLostSource("mic");
    expect(s.intake.lost.size).toBe(0);
    expect(s.toasts[1]?.title).toBe("Microphone reconnected");
  });

  it("watches a lost system audio and restarts it once its output device is back", async () => {
    let present = true;
    const s = setUp({ answer: (cmd) => (cmd === "check_system_audio_access" ? present : null) });
    await attached(s.intake);
    s.emit("audio-capture-integrity-error", { source: "speaker", reason: "device_recovery_timeout" });
    expect(s.intake.systemAudioLost()).toBe(true);
    expect(s.sourceChanges()).toBe(1);
    expect(s.toasts.map((t) => t.title)).toEqual(["System audio disconnected"]);
    // Still there (the device never left): no retry of its own.
    await vi.advanceTimersByTimeAsync(deviceReturnCheckMs * 2);
    expect(s.cmds()).not.toContain("start_system_audio_capture");
    present = false;
    await vi.advanceTimersByTimeAsync(deviceReturnCheckMs * 3);
    expect(s.cmds()).not.toContain("start_system_audio_capture");
    // Back: one restart, the lost mark goes, the watch stops.
    present = true;
    await vi.advanceTimersByTimeAsync(deviceReturnCheckMs);
    expect(s.invokes.filter((i) => i.cmd === "start_system_audio_capture")).toEqual([
      { cmd: "start_system_audio_capture", args: { vadConfig: null, deviceId: null } },
    ]);
    expect(s.intake.systemAudioLost()).toBe(false);
    expect(s.sourceChanges()).toBe(2);
    expect(s.toasts.at(-1)?.title).toBe("System audio reconnected");
    const checks = s.invokes.filter((i) => i.cmd === "check_system_audio_access").length;
    await vi.advanceTimersByTimeAsync(deviceReturnCheckMs * 3);
    expect(s.invokes.filter((i) => i.cmd === "check_system_audio_access")).toHaveLength(checks);
  });

  it("a system-audio capture that ends by itself leaves the microphone running and says so", async () => {
    const s = setUp({ answer: (cmd) => (cmd === "check_system_audio_access" ? false : null) });
    await attached(s.intake);
    s.emit("capture-stopped", null);
    expect(s.intake.isPaused()).toBe(false);
    expect(s.intake.systemAudioLost()).toBe(true);
    expect(s.sink.frames.filter((f) => f.source === "speaker" && !f.isSpeech)).toHaveLength(16);
    expect(s.toasts.map((t) => [t.title, t.options.id, t.options.actionLabel])).toEqual([
      ["System audio stopped", "audio-source-lost-speaker", "Retry system audio"],
    ]);
    expect(s.toasts[0]?.description).toMatch(/no longer transcribed/);
    // After the recovery timeout the same loss is told once, by the integrity event.
    s.emit("audio-capture-integrity-error", { source: "speaker", reason: "device_recovery_timeout" });
    expect(s.toasts).toHaveLength(1);
  });

  it("a capture-stopped of the interface's own stops, of a start or outside a meeting is no loss", async () => {
    const cases: { name: string; capturing: boolean; transition: boolean; own: boolean; continuous?: boolean }[] = [
      { name: "no meeting", capturing: false, transition: false, own: false },
      { name: "a start or stop of the meeting running", capturing: true, transition: true, own: false },
      { name: "the intake's own stop", capturing: true, transition: false, own: true },
      { name: "continuous mode's own recordings", capturing: true, transition: false, own: false, continuous: true },
    ];
    for (const c of cases) {
      const s = setUp({
        capturing: c.capturing,
        inTransition: () => c.transition,
        vadConfig: c.continuous === true ? { enabled: false } : undefined,
      });
      await attached(s.intake);
      if (c.own) {
        s.emit("audio-pcm-channel-error", { registration_id: s.intake.registrationId, message: "x" });
        s.toasts.length = 0;
      }
      s.emit("capture-stopped", null);
      expect(s.intake.systemAudioLost(), c.name).toBe(false);
      expect(s.toasts, c.name).toEqual([]);
    }
  });

  it("pauses everything when the lost source's partner is already degraded", async () => {
    const s = setUp();
    await attached(s.intake);
    s.intake.micDegraded = true;
    s.emit("audio-capture-integrity-error", { source: "speaker", reason: "device_recovery_timeout" });
    expect(s.intake.isRecoveryPaused()).toBe(true);
    expect(s.toasts[0]?.title).toBe("System audio could not reconnect");
  });

  it("offers system audio only after a microphone failure and resumes without it", async () => {
    const s = setUp();
    await attached(s.intake);
    s.emit("audio-capture-integrity-error", { source: "mic", reason: "stream_ended" });
    expect(s.toasts[0]).toMatchObject({
      title: "Microphone error",
      options: { actionLabel: "Retry Device", cancelLabel: "Proceed with System Audio Only" },
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.cmds()).not.toContain("start_mic_capture");
    s.emit("request-proceed-without-mic", null);
    await settle();
    expect(s.cmds()).not.toContain("start_mic_capture");
    expect(s.cmds()).toContain("start_system_audio_capture");
    expect(s.toasts[s.toasts.length - 1]?.title).toBe("Continuing with system audio only");
  });

  it("sends 16 silent frames per source at a user pause and nudges once after 3 s of speech", async () => {
    const s = setUp();
    await attached(s.intake);
    s.intake.setUserPaused(true);
    expect(s.sink.frames.filter((f) => !f.isSpeech).map((f) => f.source)).toEqual([
      ...Array<string>(16).fill("mic"),
      ...Array<string>(16).fill("speaker"),
    ]);
    const speech = Array.from({ length: 16000 }, () => 500);
    for (let i = 1; i <= 8; i++)
      s.send(buildBatch({ frames: [{ sequence: i, source: 1, flags: 3, samples: speech }] }));
    await settle();
    expect(s.sink.frames).toHaveLength(32);
    expect(s.toasts.filter((t) => t.title === "You are paused")).toHaveLength(1);
    expect(s.invokes.filter((i) => i.cmd === "log_capture_pause_event").map((i) => i.args.state)).toEqual([
      "paused",
      "speech_while_paused",
    ]);
  });
});

// Every (command, args) the tests above sent must be read by the router without an argument error.
afterAll(() => {
  const rows = commandRows();
  const problems = new Set<string>();
  for (const { cmd, args } of allInvokes) {
    const keys = rows.get(cmd);
    // Commands other modules have not registered yet are checked once they are.
    if (keys === undefined) continue;
    const sent = Object.keys(args);
    if (keys.some((k) => !sent.includes(k)) || sent.some((k) => !keys.includes(k)))
      problems.add(`${cmd}: ${sent.join(",")}`);
  }
  expect([...problems]).toEqual([]);
});

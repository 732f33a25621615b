// The live transcription test page: the interface's own intake and speech-to-text modules
// in a real browser, driven by live-e2e/run.mjs through window.__live.
import { buildBatch } from "../tests/pcm-fixtures";
import { AudioIntake, type ChannelLike } from "../src/live/audio-intake";
import { DiarizationTimeline } from "../src/live/diarization-timeline";
import { AudioIngestWorkerClient, createAudioIngestWorker } from "../src/live/ingest-worker-client";
import { SttLanePair } from "../src/live/lane-pair";
import type { AudioSource } from "../src/live/pcm-batch";
import { PcmBatchProcessor } from "../src/live/pcm-batch";
import { systemClock } from "../src/live/send-queue";
import { openBrowserSocket, SttStreamClient, type WebSocketLike } from "../src/live/stt-client";
import { TurnScheduler } from "../src/live/turn-scheduler";

interface PairRecord {
  pair: SttLanePair;
  finals: { text: string; lane: AudioSource }[];
  partials: { text: string; lane: AudioSource }[];
  errors: string[];
  toasts: { title: string; description: string }[];
  closes: number;
}

const pairs: PairRecord[] = [];

// A 16-bit frame of 512 samples: a tone for speech, zeros otherwise.
function frame(speech: boolean): ArrayBuffer {
  const pcm = new Int16Array(512);
  if (speech) for (let i = 0; i < pcm.length; i++) pcm[i] = Math.round(3000 * Math.sin(i * 0.2));
  return pcm.buffer;
}

// The same batches through the worker and through the page-thread processor.
async function framePaths(): Promise<{ worker: string; page: string }> {
  const batches = Array.from({ length: 5 }, (_, b) =>
    buildBatch({
      frames: [0, 1].map((f) => ({
        sequence: 10 + b * 2 + f,
        source: f,
        flags: b % 2 === 0 ? 3 : 1,
        timestamp: 1000 + b * 64,
        samples: Array.from({ length: 700 }, (_, i) => ((i * (b + 3) * 97) % 4000) - 2000),
      })),
    }),
  );
  const describe = (
    frames: {
      source: string;
      sequence: number;
      sttFrames: { pcm: ArrayBuffer; isSpeech: boolean; timestamp: number }[];
    }[],
    last: number,
  ) =>
    JSON.stringify({
      last,
      frames: frames.map((f) => ({
        source: f.source,
        sequence: f.sequence,
        stt: f.sttFrames.map((s) => [s.timestamp, s.isSpeech, Array.from(new Int16Array(s.pcm))]),
      })),
    });
  const processor = new PcmBatchProcessor();
  const page = batches.map((bytes) => {
    const out = processor.process(bytes.slice());
    return describe(out.frames, out.lastSequence);
  });
  const worker = await new Promise<string[]>((resolve, reject) => {
    const replies: string[] = [];
    const client = new AudioIngestWorkerClient(createAudioIngestWorker(), {
      onProcessed: (reply) => {
        replies.push(describe(reply.batch.frames, reply.batch.lastSequence));
        if (replies.length === batches.length) {
          client.close();
          resolve(replies);
        }
      },
      onFailure: (message) => reject(new Error(message)),
    });
    for (const bytes of batches) client.post(bytes.slice());
  });
  return { worker: worker.join("\n"), page: page.join("\n") };
}

function openPair(baseUrl: string, token: string): number {
  const record: PairRecord = {
    pair: new SttLanePair({
      baseUrl,
      meetingSessionToken: token,
      timeline: new DiarizationTimeline(),
      reporter: {
        frontendEvent: () => {},
        health: () => {},
        debug: () => {},
        milestone: () => {},
        ingestBacklog: () => {},
      },
      micDegraded: () => false,
      toast: (title, description) => record.toasts.push({ title, description }),
      report: () => {},
    }),
    finals: [],
    partials: [],
    errors: [],
    toasts: [],
    closes: 0,
  };
  record.pair.setCallbacks({
    onPartialTranscript: (text, lane) => record.partials.push({ text, lane }),
    onFinalTranscript: (text, _ts, _meta, lane) => record.finals.push({ text, lane }),
    onPartialCleared: () => {},
    onError: (e) => record.errors.push(e.message),
    onClose: () => record.closes++,
  });
  pairs.push(record);
  record.pair.connect().catch((e: unknown) => record.errors.push(String(e)));
  return pairs.length - 1;
}

// Feeds `speech` speech frames then `silence` silent frames of one source in real time.
function speak(id: number, source: AudioSource, speech: number, silence: number): Promise<void> {
  const pair = pairs[id]?.pair;
  if (pair === undefined) return Promise.reject(new Error("no such pair"));
  let sent = 0;
  return new Promise((resolve) => {
    const timer = setInterval(() => {
      const isSpeech = sent < speech;
      pair.enqueueSourcePcmFrame(frame(isSpeech), source, isSpeech, Date.now());
      if (++sent >= speech + silence) {
        clearInterval(timer);
        resolve();
      }
    }, 32);
  });
}

function state(id: number) {
  const r = pairs[id];
  if (r === undefined) return undefined;
  return {
    finals: r.finals,
    partials: r.partials,
    errors: r.errors,
    toasts: r.toasts,
    closes: r.closes,
    lanes: r.pair.getLaneStatus(),
  };
}

// Another client taking over a lane, as a second window or device would.
function takeOver(url: string, token: string): void {
  const socket = new WebSocket(url, ["brisvale-meeting", token]);
  socket.binaryType = "arraybuffer";
  (window as unknown as { __taker: WebSocket }).__taker = socket;
}

interface SingleRecord {
  client: SttStreamClient;
  finals: string[];
  controls: string[];
}
const singles: SingleRecord[] = [];

// One connection for both sources, recording the control messages it sends.
function openSingle(baseUrl: string, token: string): number {
  const record: SingleRecord = { client: undefined as unknown as SttStreamClient, finals: [], controls: [] };
  const timeline = new DiarizationTimeline();
  record.client = new SttStreamClient({
    baseUrl,
    meetingSessionToken: token,
    timeline,
    reporter: {
      frontendEvent: () => {},
      health: () => {},
      debug: () => {},
      milestone: () => {},
      ingestBacklog: () => {},
    },
    createQueue: (host) => new TurnScheduler({ host, epoch: () => timeline.epoch }),
    openSocket: (url, protocols): WebSocketLike => {
      const socket = openBrowserSocket(url, protocols);
      const send = socket.send.bind(socket);
      socket.send = (data) => {
        if (typeof data === "string") record.controls.push(data);
        send(data);
      };
      return socket;
    },
  });
  record.client.setCallbacks({
    onPartialTranscript: () => {},
    onFinalTranscript: (text) => record.finals.push(text),
    onError: () => {},
    onClose: () => {},
  });
  singles.push(record);
  void record.client.connect();
  return singles.length - 1;
}

// Both sources speak for `speech` frames, the microphone first, then silence.
function speakBoth(id: number, speech: number, silence: number): Promise<void> {
  const client = singles[id]?.client;
  if (client === undefined) return Promise.reject(new Error("no such client"));
  let sent = 0;
  return new Promise((resolve) => {
    const timer = setInterval(() => {
      const isSpeech = sent < speech;
      client.enqueueSourcePcmFrame(frame(isSpeech), "mic", isSpeech, Date.now());
      const speakerSpeech = sent >= 4 && sent < speech;
      client.enqueueSourcePcmFrame(frame(speakerSpeech), "speaker", speakerSpeech, Date.now());
      if (++sent >= speech + silence) {
        clearInterval(timer);
        resolve();
      }
    }, 32);
  });
}

function single(id: number) {
  const r = singles[id];
  return r === undefined ? undefined : { finals: r.finals, controls: r.controls, ready: r.client.isReady() };
}

const intakeRuns: { acks: number[]; logs: string[]; pair: number }[] = [];

// The whole interface chain: BVPC batches on a channel, the intake and its worker, the lane
// pair, the stand-in. Batches of one microphone and one system-audio frame arrive every 32 ms.
async function intakeRun(baseUrl: string, token: string): Promise<number> {
  const pair = openPair(baseUrl, token);
  const run = { acks: [] as number[], logs: [] as string[], pair };
  intakeRuns.push(run);
  const channel: ChannelLike = { onmessage: undefined };
  const client = pairs[pair]?.pair;
  const intake = new AudioIntake({
    invoke: (cmd, args) => {
      if (cmd === "register_audio_pcm_channel") return Promise.resolve(1);
      if (cmd === "ack_audio_pcm_batch") run.acks.push(args?.lastSequence as number);
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
    makeChannel: () => channel,
    createWorker: createAudioIngestWorker,
    toast: () => {},
    devLog: (line) => run.logs.push(line),
    log: (line) => run.logs.push(line),
    clock: systemClock,
    meeting: {
      isCapturing: () => true,
      client: () => client,
      ensureClient: () => {},
      vadConfig: () => null,
      outputDevice: () => null,
    },
  });
  await intake.attach();
  const tone = Array.from({ length: 512 }, (_, i) => Math.round(3000 * Math.sin(i * 0.2)));
  const quiet = new Array<number>(512).fill(0);
  let sequence = 500;
  for (let i = 0; i < 160; i++) {
    const micSpeech = i < 40;
    const speakerSpeech = i >= 70 && i < 120;
    const batch = buildBatch({
      frames: [
        {
          sequence: sequence++,
          source: 1,
          flags: micSpeech ? 3 : 1,
          path: 4,
          timestamp: Date.now(),
          samples: micSpeech ? tone : quiet,
        },
        {
          sequence: sequence++,
          source: 0,
          flags: speakerSpeech ? 3 : 1,
          timestamp: Date.now(),
          samples: speakerSpeech ? tone : quiet,
        },
      ],
    });
    channel.onmessage?.(batch.buffer);
    await new Promise((resolve) => setTimeout(resolve, 32));
  }
  return intakeRuns.length - 1;
}

function intakeState(id: number) {
  const run = intakeRuns[id];
  return run === undefined ? undefined : { acks: run.acks, logs: run.logs, pair: state(run.pair) };
}

const live = {
  intakeRun,
  intakeState,
  framePaths,
  openPair,
  speak,
  state,
  takeOver,
  openSingle,
  speakBoth,
  single,
  close: (id: number) => pairs[id]?.pair.close(),
  closeSingle: (id: number) => singles[id]?.client.close(),
};
(window as unknown as { __live: typeof live }).__live = live;

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DiarizationTimeline } from "./diarization-timeline";
import { LaneCoordinator } from "./lane-coordinator";
import type { AudioSource } from "./pcm-batch";
import { FakeSocket } from "../../tests/fake-socket";
import { SttStreamClient, type FinalMeta } from "./stt-client";
import { TurnScheduler } from "./turn-scheduler";

interface Setup {
  client: SttStreamClient;
  sockets: FakeSocket[];
  partials: string[];
  finals: { text: string; meta: FinalMeta | undefined }[];
  errors: string[];
  closes: number;
  events: { event: string; fields: Record<string, string | number> }[];
  debug: string[];
  timeline: DiarizationTimeline;
}

function setUp(lane: AudioSource | null = "mic", options: { baseUrl?: string; token?: string } = {}): Setup {
  const epoch = () => 0;
  const sockets: FakeSocket[] = [];
  const timeline = new DiarizationTimeline();
  const s = {
    sockets,
    partials: [],
    finals: [],
    errors: [],
    closes: 0,
    events: [],
    debug: [],
    timeline,
  } as unknown as Setup;
  s.client = new SttStreamClient({
    baseUrl: options.baseUrl ?? "ws://127.0.0.1:9/api/ai/stt/stream",
    meetingSessionToken: options.token ?? "secret-token",
    lane: lane ?? undefined,
    coordinator: new LaneCoordinator(),
    timeline,
    random: () => 0.5,
    createQueue: (host) => new TurnScheduler({ host, epoch }),
    openSocket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    reporter: {
      frontendEvent: (event, _source, fields) => s.events.push({ event, fields }),
      health: () => {},
      debug: (line) => s.debug.push(line),
      milestone: () => {},
      ingestBacklog: () => {},
    },
  });
  s.client.setCallbacks({
    onPartialTranscript: (text) => s.partials.push(text),
    onFinalTranscript: (text, _ts, meta) => s.finals.push({ text, meta }),
    onError: (e) => s.errors.push(e.message),
    onClose: () => s.closes++,
  });
  return s;
}

const last = <T>(list: T[]) => list[list.length - 1] as T;

async function connected(s: Setup): Promise<FakeSocket> {
  const done = s.client.connect();
  last(s.sockets).open();
  await done;
  return last(s.sockets);
}

function speak(s: Setup, source: AudioSource, frames: number) {
  for (let i = 0; i < frames; i++) {
    s.client.enqueueSourcePcmFrame(new ArrayBuffer(1024), source, true, Date.now());
    vi.advanceTimersByTime(32);
  }
}

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("SttStreamClient connecting", () => {
  it("offers the token as the second subprotocol and adds the lane to the address", async () => {
    const s = setUp("speaker");
    const socket = await connected(s);
    expect(socket.protocols).toEqual(["brisvale-meeting", "secret-token"]);
    expect(socket.url).toBe("ws://127.0.0.1:9/api/ai/stt/stream?lane=speaker");
    expect(socket.binaryType).toBe("arraybuffer");
    expect(s.client.isReady()).toBe(true);
    expect(s.events.map((e) => e.event)).toEqual(["stt_socket_open"]);
    expect(JSON.stringify([s.debug, s.events])).not.toContain("secret-token");
  });

  it.each([
    ["", "baseUrl is required"],
    ["ws://stt.example.test/api/ai/stt/stream", "STT address must use wss: unless it is on this machine"],
    ["https://stt.example.test/x", "STT address must use wss:"],
  ])("refuses the address %j", async (baseUrl, error) => {
    const s = setUp("mic", { baseUrl });
    await expect(s.client.connect()).rejects.toThrow(error);
    expect(s.sockets).toEqual([]);
    expect(s.client.retryAfterInitialConnectFailure()).toBe(false);
  });

  it("gives up a socket still connecting after 8 s, closes it with 3001 and retries", async () => {
    const s = setUp("mic");
    const done = s.client.connect();
    const result = expect(done).rejects.toThrow("Connection timeout");
    vi.advanceTimersByTime(8000);
    await result;
    expect(s.sockets[0]?.closedWith).toEqual([3001, "connection_timeout"]);
    expect(s.events.map((e) => e.event)).toEqual(["stt_connect_timeout", "stt_reconnect_scheduled"]);
    vi.advanceTimersByTime(250);
    expect(s.sockets).toHaveLength(2);
  });

  it("fails a socket that closes before opening with its code", async () => {
    const s = setUp("mic");
    const done = s.client.connect();
    last(s.sockets).serverClose(1006);
    await expect(done).rejects.toThrow("STT connection closed before opening (code=1006)");
    expect(s.client.hasRetryPending()).toBe(true);
  });
});

describe("SttStreamClient reconnecting", () => {
  it("does not reconnect after a 4001 auth close and keeps the reason", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    socket.serverClose(4001, "auth_invalid_token");
    expect(s.client.hasRetryPending()).toBe(false);
    expect(s.client.getLastCloseReason()).toBe("auth_invalid_token");
    expect(s.closes).toBe(1);
    vi.advanceTimersByTime(60_000);
    expect(s.sockets).toHaveLength(1);
  });

  it("walks the lane delays, probes after five failures and starts over after the probe", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    socket.serverClose(1006);
    const delays: number[] = [];
    for (let i = 0; i < 7; i++) {
      const scheduled = s.events.filter(
        (e) => e.event.startsWith("stt_reconnect_s") || e.event === "stt_reconnect_exhausted",
      );
      delays.push(Number(last(scheduled).fields.elapsedMs));
      vi.advanceTimersByTime(Number(last(scheduled).fields.elapsedMs));
      last(s.sockets).serverClose(1006);
    }
    expect(delays).toEqual([250, 1000, 2000, 4000, 8000, 15_000, 250]);
  });

  it("drops a socket silent for 15 s after a heartbeat with rx_silence and reconnects", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    socket.receive({ type: "hb" });
    vi.advanceTimersByTime(15_000);
    expect(socket.closedWith).toBeUndefined();
    vi.advanceTimersByTime(1000);
    expect(socket.closedWith).toEqual([3001, "rx_silence"]);
    expect(s.client.hasRetryPending()).toBe(true);
  });

  it("drops a socket whose send buffer stays over 64 KiB for 3 s before any heartbeat", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    socket.bufferedAmount = 70_000;
    vi.advanceTimersByTime(4000);
    expect(socket.closedWith).toBeUndefined();
    vi.advanceTimersByTime(1000);
    expect(socket.closedWith).toEqual([3001, "tx_stall"]);
  });
});

describe("SttStreamClient results", () => {
  it("shows partials with the lane's prefix and saves finals without stutter", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    speak(s, "mic", 6);
    socket.receive({ type: "turn.start" });
    socket.receive({ text: "hello", is_final: false });
    socket.receive({ type: "flush_done", text: "hello there" });
    socket.receive({ type: "turn.end", transcript: "hello hello hello there" });
    expect(s.partials).toEqual(["[Mic] hello", "[Mic] hello there"]);
    expect(s.finals.map((f) => f.text)).toEqual(["[Mic] hello there"]);
    expect(s.finals[0]?.meta?.capture).toMatchObject({ source: "mic", turnId: 1 });
  });

  it("passes server errors on", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    socket.receive({ error: { message: "quota exceeded" } });
    expect(s.errors).toEqual(["quota exceeded"]);
  });

  it("saves the open partial when the lane's socket is cut, and trims the repeat after the reconnect", async () => {
    const s = setUp("speaker");
    const socket = await connected(s);
    speak(s, "speaker", 10);
    socket.receive({ type: "turn.start" });
    socket.receive({ text: "we should ship on friday", is_final: false });
    socket.serverClose(1006);
    expect(s.finals.map((f) => f.text)).toEqual(["[Speaker] we should ship on friday"]);
    vi.advanceTimersByTime(250);
    last(s.sockets).open();
    last(s.sockets).receive({ type: "turn.end", transcript: "ship on Friday and then" });
    expect(s.finals.map((f) => f.text)).toEqual(["[Speaker] we should ship on friday", "[Speaker] and then"]);
  });
});

describe("SttStreamClient draining", () => {
  it("asks the server to close and ends with drain_done when it answers", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    const drained = s.client.flushAndDrain(2000);
    await vi.advanceTimersByTimeAsync(10);
    expect(socket.texts).toEqual(['{"type":"close"}']);
    socket.receive({ type: "done" });
    await drained;
    expect(socket.closedWith).toEqual([1000, "drain_done"]);
    vi.advanceTimersByTime(60_000);
    expect(s.sockets).toHaveLength(1);
  });

  it("ends with drain_timeout after the budget when the server never answers", async () => {
    const s = setUp("mic");
    const socket = await connected(s);
    const drained = s.client.flushAndDrain(2000);
    await vi.advanceTimersByTimeAsync(2000);
    await drained;
    expect(socket.closedWith).toEqual([1000, "drain_timeout"]);
  });
});

describe("SttStreamClient on one connection", () => {
  it("hands the connection over with the flush handshake and saves the open partial as the owner's final", async () => {
    const s = setUp(null);
    const socket = await connected(s);
    expect(socket.url).toBe("ws://127.0.0.1:9/api/ai/stt/stream");
    socket.receive({ type: "caps", flush_handoff: true, flush_bound_ms: 2000 });
    speak(s, "mic", 5);
    socket.receive({ type: "turn.start" });
    socket.receive({ text: "see you", is_final: false });
    // The server's turn stays open, so the hand-over waits for the owner's 2 s hold.
    for (let i = 0; i < 70; i++) {
      s.client.enqueueSourcePcmFrame(new ArrayBuffer(1024), "mic", false, Date.now());
      s.client.enqueueSourcePcmFrame(new ArrayBuffer(1024), "speaker", true, Date.now());
      vi.advanceTimersByTime(32);
    }
    expect(socket.texts).toEqual(['{"type":"flush_handoff","seq":1}']);
    socket.receive({ type: "flushed", seq: 1, ok: true });
    expect(s.finals.map((f) => f.text)).toEqual(["[Mic] see you"]);
    expect(s.client.getSourceQueueStatus().activeSource).toBe("speaker");
  });
});

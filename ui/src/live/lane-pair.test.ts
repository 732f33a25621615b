import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../../tests/fake-socket";
import { DiarizationTimeline } from "./diarization-timeline";
import { SttLanePair } from "./lane-pair";
import type { AudioSource } from "./pcm-batch";

function setUp() {
  const sockets: FakeSocket[] = [];
  const toasts: { title: string; description: string; id: string | undefined }[] = [];
  const reports: [string, Record<string, string | number>][] = [];
  const errors: string[] = [];
  const health: Record<string, unknown>[] = [];
  const finals: [string, AudioSource][] = [];
  let closes = 0;
  const pair = new SttLanePair({
    baseUrl: "ws://127.0.0.1:9/api/ai/stt/stream",
    meetingSessionToken: "tok",
    timeline: new DiarizationTimeline(),
    random: () => 0.5,
    openSocket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    reporter: {
      frontendEvent: () => {},
      health: (e) => health.push(e),
      debug: () => {},
      milestone: () => {},
      ingestBacklog: () => {},
    },
    micDegraded: () => false,
    toast: (title, description, options) => toasts.push({ title, description, id: options.id }),
    report: (code, fields) => reports.push([code, fields]),
  });
  pair.setCallbacks({
    onPartialTranscript: () => {},
    onFinalTranscript: (text, _ts, _meta, lane) => finals.push([text, lane]),
    onPartialCleared: () => {},
    onError: (e) => errors.push(e.message),
    onClose: () => closes++,
  });
  const lane = (name: AudioSource) => sockets.filter((s) => s.url.endsWith(`lane=${name}`));
  const latest = (name: AudioSource) => lane(name)[lane(name).length - 1] as FakeSocket;
  return { pair, sockets, toasts, reports, errors, finals, health, lane, latest, closes: () => closes };
}

async function connected(s: ReturnType<typeof setUp>) {
  const done = s.pair.connect();
  s.latest("mic").open();
  s.latest("speaker").open();
  await done;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 9_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("SttLanePair", () => {
  it("opens one connection per lane and routes each source's frames to its lane", async () => {
    const s = setUp();
    await connected(s);
    expect(s.sockets.map((x) => x.url.split("?")[1])).toEqual(["lane=mic", "lane=speaker"]);
    for (let i = 0; i < 6; i++) {
      s.pair.enqueueSourcePcmFrame(new ArrayBuffer(1024), "speaker", true, Date.now());
      vi.advanceTimersByTime(32);
    }
    const binary = (x: FakeSocket) => x.sent.filter((d) => typeof d !== "string").length;
    expect(binary(s.latest("speaker"))).toBeGreaterThanOrEqual(6);
    expect(s.pair.getLaneStatus().speaker.gate).toBe("open");
    expect(s.pair.getLaneStatus().mic.gate).toBe("closed");
  });

  it("ends both lanes with the auth toast when the service refuses the meeting", async () => {
    const s = setUp();
    await connected(s);
    s.latest("speaker").serverClose(4001, "auth_invalid_token");
    expect(s.toasts).toEqual([
      {
        title: "Transcription stopped",
        description: "The transcription service did not accept this meeting. Stop and start the meeting again.",
        id: "stt-terminal-close",
      },
    ]);
    expect(s.latest("mic").closedWith).toEqual([1000, "Client closing"]);
    expect(s.errors).toEqual(["STT speaker lane closed (auth_invalid_token)"]);
    expect(s.reports).toEqual([["terminal_close", { reason: "auth_invalid_token", lane: "speaker" }]]);
    vi.advanceTimersByTime(120_000);
    expect(s.sockets).toHaveLength(2);
  });

  it("takes a superseded lane back after 30 s while the other keeps running, three times at most", async () => {
    const s = setUp();
    await connected(s);
    for (let attempt = 1; attempt <= 3; attempt++) {
      s.latest("mic").serverClose(4009, "lane_superseded");
      expect(s.toasts[s.toasts.length - 1]?.title).toBe("Microphone transcription paused");
      vi.advanceTimersByTime(30_000);
      expect(s.lane("mic")).toHaveLength(attempt + 1);
      s.latest("mic").open();
    }
    s.latest("mic").serverClose(4009, "lane_superseded");
    expect(s.toasts[s.toasts.length - 1]?.title).toBe("Microphone transcription stopped");
    vi.advanceTimersByTime(60_000);
    expect(s.lane("mic")).toHaveLength(4);
    expect(s.latest("speaker").closedWith).toBeUndefined();
  });

  it("keeps a dropped lane reconnecting with a toast every 3 s while the other transcribes", async () => {
    const s = setUp();
    await connected(s);
    s.latest("speaker").serverClose(1006);
    vi.advanceTimersByTime(3000);
    expect(s.toasts.map((t) => t.title)).toContain("Speaker transcription is reconnecting");
    expect(s.lane("speaker")).toHaveLength(2);
    expect(s.closes()).toBe(0);
  });

  it("reports once when a lane sent a minute of speech with no text back, and writes lane snapshots", async () => {
    const s = setUp();
    await connected(s);
    for (let i = 0; i < 2000; i++) {
      s.pair.enqueueSourcePcmFrame(new ArrayBuffer(1024), "speaker", true, Date.now());
      vi.advanceTimersByTime(32);
    }
    expect(s.reports.filter((r) => r[0] === "no_transcript")).toEqual([
      ["no_transcript", { lane: "speaker", speech_seconds: 60 }],
    ]);
    const snapshot = s.health.find((e) => e.event === "lane_snapshot" && e.lane === "speaker");
    expect(snapshot).toMatchObject({ component: "stt_lane", count: 1 });
    expect(Number(snapshot?.speechFrames)).toBeGreaterThan(0);
  });

  it("reports a slow transcript at the end when a tenth of the lines came back more than 8 s late", async () => {
    const s = setUp();
    await connected(s);
    const socket = s.latest("mic");
    for (let i = 0; i < 20; i++) {
      for (let f = 0; f < 6; f++) {
        s.pair.enqueueSourcePcmFrame(new ArrayBuffer(1024), "mic", true, Date.now() - (i < 2 ? 9000 : 0));
        vi.advanceTimersByTime(32);
      }
      socket.receive({ type: "turn.end", transcript: `line number ${i} here` });
      vi.advanceTimersByTime(500);
    }
    s.pair.close();
    expect(s.reports.filter((r) => r[0] === "slow_transcript")).toEqual([
      ["slow_transcript", { lines: 20, slow_share: "0.10", p90_seconds: 0, max_seconds: 9 }],
    ]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../../tests/fake-socket";
import { DiarizationTimeline } from "./diarization-timeline";
import { SttLanePair } from "./lane-pair";
import { MeetingTranscript } from "./meeting-transcript";
import { systemClock } from "./send-queue";
import { SttStreamClient } from "./stt-client";
import { type MeetingSession, SttSession } from "./stt-session";

interface Options {
  stored?: MeetingSession;
  storage?: Record<string, string>;
  start?: () => Promise<unknown>;
}

function setUp(o: Options = {}) {
  const sockets: FakeSocket[] = [];
  const invokes: string[] = [];
  const toasts: string[] = [];
  const errors: (string | undefined)[] = [];
  const statuses: string[] = [];
  let stored = o.stored;
  const timeline = new DiarizationTimeline();
  const session = new SttSession({
    invoke: (cmd) => {
      invokes.push(cmd);
      return (
        o.start?.() ??
        Promise.resolve({ meetingId: "m9", wsUrl: "ws://127.0.0.1:7/api/ai/stt/stream", meetingSessionToken: "tok9" })
      );
    },
    storage: { getItem: (k) => o.storage?.[k] ?? null },
    clock: systemClock,
    random: () => 0.5,
    timeline,
    transcript: new MeetingTranscript({
      clock: systemClock,
      uuid: () => "id",
      timeline,
      card: () => undefined,
      invoke: () => Promise.resolve(1),
      devLog: () => {},
      log: () => {},
      onFinalLine: () => {},
      onChange: () => {},
    }),
    reporter: {
      frontendEvent: () => {},
      health: () => {},
      debug: () => {},
      milestone: () => {},
      ingestBacklog: () => {},
    },
    openSocket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      queueMicrotask(() => socket.open());
      return socket;
    },
    micDegraded: () => false,
    isCapturing: () => true,
    storedSession: () => stored,
    storeSession: (s) => (stored = s),
    toast: (title) => toasts.push(title),
    report: () => {},
    setError: (text) => errors.push(text),
    setStatus: (s) => statuses.push(s),
    log: () => {},
  });
  return { session, sockets, invokes, toasts, errors, statuses, stored: () => stored };
}

const meeting: MeetingSession = {
  meetingId: "m1",
  wsUrl: "ws://127.0.0.1:7/api/ai/stt/stream",
  meetingSessionToken: "tok1",
};

beforeEach(() => {
  vi.useFakeTimers({ now: 7_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("SttSession", () => {
  it("opens two lanes on the stored meeting session by default", async () => {
    const s = setUp({ stored: meeting });
    await s.session.create();
    expect(s.session.client).toBeInstanceOf(SttLanePair);
    expect(s.sockets.map((x) => [x.url.split("?")[1], x.protocols?.[1]])).toEqual([
      ["lane=mic", "tok1"],
      ["lane=speaker", "tok1"],
    ]);
    expect(s.invokes).toEqual([]);
    expect(s.statuses).toEqual(["connecting", "streaming"]);
    await s.session.create();
    expect(s.sockets).toHaveLength(2);
  });

  it('opens one connection with the turn scheduler when "BRISVALE_STT_DUAL_LANE" is "0"', async () => {
    const s = setUp({ stored: meeting, storage: { BRISVALE_STT_DUAL_LANE: "0" } });
    await s.session.create();
    expect(s.session.client).toBeInstanceOf(SttStreamClient);
    expect(s.sockets.map((x) => x.url)).toEqual(["ws://127.0.0.1:7/api/ai/stt/stream"]);
  });

  it("starts a meeting session itself when none is stored, and keeps it", async () => {
    const s = setUp();
    await s.session.create();
    expect(s.invokes).toEqual(["start_meeting_session"]);
    expect(s.stored()?.meetingSessionToken).toBe("tok9");
  });

  it.each([
    {
      name: "without an address",
      stored: { ...meeting, wsUrl: "" },
      error: "Parakeet requires BASE_URL to be configured",
    },
    {
      name: "without a token",
      stored: { ...meeting, meetingSessionToken: "" },
      error: "The meeting session has no transcription token. Stop and start the meeting again.",
    },
  ])("fails clearly $name", async ({ stored, error }) => {
    const s = setUp({ stored });
    await expect(s.session.create()).rejects.toThrow();
    expect(s.errors).toEqual([error]);
    expect(s.sockets).toEqual([]);
  });

  it("tries a failed start again on the lane schedule with one toast, however many batches ask", async () => {
    const s = setUp({ start: () => Promise.reject("back end unreachable") });
    s.session.ensure();
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 20; i++) s.session.ensure();
    expect(s.invokes).toEqual(["start_meeting_session"]);
    await vi.advanceTimersByTimeAsync(250);
    expect(s.invokes).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.invokes).toHaveLength(3);
    expect(s.toasts).toEqual(["Transcription is reconnecting"]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commandRows } from "../testing/command-rows";
import { systemClock } from "./send-queue";
import { createSttReporter } from "./stt-reporter";

function setUp(debug: string | null) {
  const invokes: { cmd: string; args: Record<string, unknown> }[] = [];
  const toasts: string[] = [];
  const reports: unknown[] = [];
  const reporter = createSttReporter({
    invoke: (cmd, args) => {
      invokes.push({ cmd, args });
      return Promise.reject("log unavailable");
    },
    storage: { getItem: () => debug },
    clock: systemClock,
    toast: (title, description) => toasts.push(`${title} / ${description}`),
    report: (...r) => reports.push(r),
    milestone: () => {},
  });
  return { reporter, invokes, toasts, reports };
}

// The argument keys the router reads for `cmd`.
function routerKeys(cmd: string): string[] {
  return commandRows().get(cmd) ?? [];
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("createSttReporter", () => {
  it("sends front-end events with every key the router reads, once a second per event and source", () => {
    const s = setUp(null);
    s.reporter.frontendEvent("stt_socket_close", "mic", { code: 1006, reason: "Rx Silence!", attempt: 2 });
    s.reporter.frontendEvent("stt_socket_close", "mic", { code: 1006 });
    s.reporter.frontendEvent("stt_socket_close", "speaker", {});
    s.reporter.frontendEvent("source_resume_requested", "mic", {});
    s.reporter.frontendEvent("source_resume_requested", "mic", {});
    vi.advanceTimersByTime(1000);
    s.reporter.frontendEvent("stt_socket_close", "mic", {});
    expect(s.invokes.map((i) => i.args.source)).toEqual(["mic", "speaker", "mic", "mic", "mic"]);
    expect(s.invokes[0]?.args).toEqual({
      event: "stt_socket_close",
      source: "mic",
      reason: "rxsilence",
      code: 1006,
      count: null,
      elapsedMs: null,
      attempt: 2,
    });
    expect(Object.keys(s.invokes[0]?.args ?? {}).sort()).toEqual(routerKeys("log_audio_frontend_event").sort());
  });

  it("sends health lines with every key the router reads", () => {
    const s = setUp(null);
    s.reporter.health({ component: "stt_lane", event: "lane_open", lane: "speaker", frames: 8, ageMs: 12.7, count: 1 });
    expect(s.invokes[0]?.args).toMatchObject({ source: "speaker", frames: 8, ageMs: 13, count: 1, emptyJobs: 0 });
    expect(Object.keys(s.invokes[0]?.args ?? {}).sort()).toEqual(routerKeys("log_audio_pipeline_health_event").sort());
  });

  it.each([
    ["1", 1],
    ["0", 0],
    [null, 0],
  ])("writes verbose lines only with the audio debug switch on (%s)", (value, count) => {
    const s = setUp(value);
    s.reporter.debug("[STT WS] lane=mic open");
    expect(s.invokes.filter((i) => i.cmd === "dev_log")).toHaveLength(count);
  });

  it("tells the user about skipped audio in whole seconds, at least one", () => {
    const s = setUp(null);
    s.reporter.ingestBacklog({ droppedFrames: 10, droppedMs: 320, depthBefore: 64, depthAfter: 54 }, "mic");
    s.reporter.ingestBacklog(
      { droppedFrames: 1875, droppedMs: 60_000, depthBefore: 3750, depthAfter: 1875 },
      undefined,
    );
    expect(s.toasts).toEqual([
      "Transcription is catching up / About 1 s of the oldest audio was skipped to keep up.",
      "Transcription is catching up / About 60 s of the oldest audio was skipped to keep up.",
    ]);
    expect(s.reports).toEqual([
      ["stt", "audio_dropped", { key: "mic", seconds: 1 }],
      ["stt", "audio_dropped", { key: "legacy", seconds: 60 }],
    ]);
  });
});

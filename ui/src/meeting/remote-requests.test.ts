import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../live/send-queue";
import { notOnScreenError, RemoteRequests, stillStoppingError } from "./remote-requests";

function remoteRig(o: { visible?: boolean; pending?: unknown[]; resume?: (id: string) => Promise<void> } = {}) {
  const calls: string[] = [];
  const emitted: { event: string; payload: unknown }[] = [];
  const logs: string[] = [];
  const meeting = {
    capturing: false,
    inTransition: false,
    triggers: [] as string[],
    starts: 0,
    noteTrigger(t: string) {
      this.triggers.push(t);
    },
    clearError() {},
    startCapture() {
      this.starts++;
      return Promise.resolve({ started: true });
    },
    resumeMeetingRecording: o.resume ?? (() => Promise.resolve()),
  };
  const pending = [...(o.pending ?? [])];
  const remote = new RemoteRequests({
    clock: systemClock,
    label: "main",
    invoke: (cmd) => {
      calls.push(cmd);
      return Promise.resolve(cmd === "take_pending_start_capture_request" ? (pending.shift() ?? false) : null);
    },
    emit: (event, payload) => emitted.push({ event, payload }),
    emitTo: (label, event, payload) => emitted.push({ event: `${label}:${event}`, payload }),
    isVisible: () => Promise.resolve(o.visible ?? true),
    collapse: () => calls.push("(collapse)"),
    log: (line, detail) => logs.push(`${line} ${typeof detail === "string" ? detail : ""}`),
    meeting,
  });
  return { remote, meeting, calls, emitted, logs };
}

describe("remote meeting starts", () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ["banner", "banner"],
    ["mic_dialog", "mic_dialog"],
    ["somewhere", "request"],
    [undefined, "request"],
  ])("the trigger %j is remembered as %s", async (trigger, remembered) => {
    const r = remoteRig();
    await r.remote.onStartRequest({ trigger });
    expect(r.meeting.triggers).toEqual([remembered]);
    expect(r.emitted).toEqual([{ event: "request-start-capture-received", payload: { windowLabel: "main" } }]);
    expect(r.calls).toEqual(["take_pending_start_capture_request", "(collapse)"]);
    expect(r.meeting.starts).toBe(1);
  });

  it("a second remote start within the guard is ignored; after 1 s it runs", async () => {
    const r = remoteRig();
    await r.remote.remoteStart();
    await r.remote.remoteStart();
    expect(r.meeting.starts).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    await r.remote.remoteStart();
    expect(r.meeting.starts).toBe(2);
  });

  it("needs the assist bar on screen", async () => {
    const r = remoteRig({ visible: false });
    await r.remote.remoteStart();
    expect(r.meeting.starts).toBe(0);
    expect(r.logs.join()).toContain(notOnScreenError);
  });

  it("waits for a meeting that is stopping, up to 10 s", async () => {
    const r = remoteRig();
    r.meeting.inTransition = true;
    const run = r.remote.remoteStart();
    await vi.advanceTimersByTimeAsync(5000);
    r.meeting.inTransition = false;
    await vi.advanceTimersByTimeAsync(100);
    await run;
    expect(r.meeting.starts).toBe(1);

    const stuck = remoteRig();
    stuck.meeting.capturing = true;
    const late = stuck.remote.remoteStart();
    await vi.advanceTimersByTimeAsync(10_100);
    await late;
    expect(stuck.meeting.starts).toBe(0);
    expect(stuck.logs.join()).toContain(stillStoppingError);
  });

  it("a pending request starts the meeting; at teardown it is handed back", async () => {
    const r = remoteRig({ pending: [true] });
    await r.remote.pollPending();
    expect(r.meeting.starts).toBe(1);
    const gone = remoteRig({ pending: [true] });
    gone.remote.tearDown();
    await gone.remote.pollPending();
    expect(gone.meeting.starts).toBe(0);
    expect(gone.calls).toContain("return_start_capture_request");
  });
});

describe("resume-session requests", () => {
  it("answer receipt and result, and repeat a stored result for a known request id", async () => {
    let resumes = 0;
    const r = remoteRig({ resume: () => Promise.resolve(void resumes++) });
    await r.remote.onResumeSession({ conversationId: "c1", requestId: "q1" });
    await r.remote.onResumeSession({ conversationId: "c1", requestId: "q1" });
    expect(resumes).toBe(1);
    expect(r.emitted).toEqual([
      { event: "summary:resume-session-received", payload: { requestId: "q1" } },
      { event: "summary:resume-session-result", payload: { ok: true, requestId: "q1" } },
      { event: "summary:resume-session-received", payload: { requestId: "q1" } },
      { event: "summary:resume-session-result", payload: { ok: true, requestId: "q1" } },
    ]);
  });

  it.each([
    [{ requestId: "q2" }, { ok: false, error: "Missing conversation id.", requestId: "q2" }],
    [
      { conversationId: "gone", requestId: "q3" },
      { ok: false, error: "This conversation no longer exists.", requestId: "q3" },
    ],
  ])("a request %o answers %o", async (request, result) => {
    const r = remoteRig({ resume: () => Promise.reject(new Error("This conversation no longer exists.")) });
    await r.remote.onResumeSession(request);
    expect(r.emitted.at(-1)).toEqual({ event: "summary:resume-session-result", payload: result });
  });

  it("a request still running is ignored when it comes again", async () => {
    let finish = () => {};
    const r = remoteRig({ resume: () => new Promise<void>((resolve) => (finish = resolve)) });
    const first = r.remote.onResumeSession({ conversationId: "c1", requestId: "q4" });
    await r.remote.onResumeSession({ conversationId: "c1", requestId: "q4" });
    finish();
    await first;
    expect(r.emitted.filter((e) => e.event.endsWith("result"))).toHaveLength(1);
  });
});

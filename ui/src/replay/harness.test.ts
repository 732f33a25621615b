import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clockText, readReplayConfig, replayLines } from "./config";
import { ReplayHarness, type ActionRequest, type ReplayDeps } from "./harness";
import type { StoredCard } from "../meeting/resume";

const t0 = 1_700_000_000_000;

// A recorded meeting of four lines (plus a divider and a marker the replay leaves out).
const recorded = {
  id: "conv-1",
  title: "Recorded",
  createdAt: t0,
  updatedAt: t0,
  meetingId: null,
  transcript: [
    { id: "a", text: "[Mic] hello", timestamp: t0 + 1000 },
    { id: "x", text: "[--- Resumed at 10:00 ---]", timestamp: t0 + 1500 },
    { id: "b", text: "[Speaker] hi there", timestamp: t0 + 2000 },
    { id: "d", text: "[Mic] price?", timestamp: t0 + 65_000 },
    { id: "c", text: "[Speaker] ten", timestamp: t0 + 3000 },
    { id: "m", text: "[Meeting Meta] Verified speaker name: Ann", timestamp: t0 + 3500 },
  ],
  messages: [],
};

interface World {
  deps: ReplayDeps;
  config: unknown;
  answers: Map<string, (args: Record<string, unknown>) => unknown>;
  invokes: { cmd: string; args: Record<string, unknown> | undefined }[];
  logs: string[];
  emits: { event: string; payload: unknown }[];
  fed: { text: string; timestamp: number }[];
  runs: ActionRequest[];
  written: unknown[];
  listeners: Map<string, ((payload: unknown) => void)[]>;
  done: number;
  store: Map<string, string>;
  live: boolean | undefined;
  sink: boolean;
  runner: (r: ActionRequest) => Promise<{ instruction: string; answer: string }>;
  rosters: unknown[];
  windows: string[];
}

function world(label: string, config: unknown): World {
  const w: World = {
    config,
    answers: new Map(),
    invokes: [],
    logs: [],
    emits: [],
    fed: [],
    runs: [],
    written: [],
    listeners: new Map(),
    done: 0,
    store: new Map([["selected_meeting_mode", "sales"]]),
    live: false,
    sink: true,
    runner: (r) => Promise.resolve({ instruction: `do ${r.action}`, answer: `answer to ${r.text ?? r.action}` }),
    rosters: [],
    windows: [],
    deps: undefined as unknown as ReplayDeps,
  };
  const doneListeners: (() => void)[] = [];
  w.answers.set("dev_replay_config", () => (w.config === null ? null : JSON.stringify(w.config)));
  w.answers.set("db_get_conversation_by_id", (a) => (a.id === recorded.id ? recorded : null));
  w.answers.set("dev_replay_write_results", (a) => {
    w.written.push(JSON.parse(a.json as string));
    return null;
  });
  w.deps = {
    label,
    invoke: (cmd, args) => {
      w.invokes.push({ cmd, args });
      const answer = w.answers.get(cmd);
      if (answer === undefined) return Promise.resolve(null);
      try {
        return Promise.resolve(answer(args ?? {}));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    emit: (event, payload) => {
      w.emits.push({ event, payload });
      for (const l of w.listeners.get(event) ?? []) l(payload);
      return Promise.resolve();
    },
    listen: (event, handler) => {
      w.listeners.set(event, [...(w.listeners.get(event) ?? []), handler]);
      return () =>
        w.listeners.set(
          event,
          (w.listeners.get(event) ?? []).filter((h) => h !== handler),
        );
    },
    devLog: (line) => w.logs.push(line),
    now: () => Date.now(),
    setTimeout: (cb, ms) => setTimeout(cb, ms),
    clearTimeout: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    workerTimeout: (cb, ms) => {
      const id = setTimeout(cb, ms);
      return () => clearTimeout(id);
    },
    workerInterval: (cb, ms) => {
      const id = setInterval(cb, ms);
      return () => clearInterval(id);
    },
    store: { get: (k) => w.store.get(k) ?? null, set: (k, v) => void w.store.set(k, v) },
    modeKey: "selected_meeting_mode",
    links: {
      transcriptSink: () => (w.sink ? (text, timestamp) => void w.fed.push({ text, timestamp }) : undefined),
      actionRunner: () => (r) => {
        w.runs.push(r);
        return w.runner(r);
      },
      meetingProbe: () => w.live,
      handRoster: (a) => void w.rosters.push(a),
    },
    windows: {
      showSelf: () => Promise.resolve(void w.windows.push("show")),
      focusSelf: () => Promise.resolve(void w.windows.push("focus")),
      wakeMain: () => Promise.resolve(void w.windows.push("wake main")),
      raiseSummary: () => Promise.resolve(void w.windows.push("raise summary")),
    },
    page: {
      dispatchDone: () => {
        w.done += 1;
        for (const l of doneListeners) l();
      },
      onDone: (l) => {
        doneListeners.push(l);
        return () => {};
      },
    },
  };
  return w;
}

const replayLog = (w: World) => w.logs.map((l) => l.replace(/^\[Replay\] /, ""));
const goLive = (w: World) => {
  w.live = true;
  for (const l of w.listeners.get("meeting-state-changed") ?? []) l({ active: true, live: true });
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(t0 + 100_000);
});
afterEach(() => vi.useRealTimers());

describe("the replay configuration and lines", () => {
  it("reads every field leniently and defaults settleMs", () => {
    expect(readReplayConfig(null)).toBeUndefined();
    expect(readReplayConfig("[1]")).toBeUndefined();
    expect(readReplayConfig("{")).toBeUndefined();
    expect(readReplayConfig("{}")).toEqual({
      armed: false,
      summaryRuns: [],
      runIndex: 0,
      triggers: [],
      settleMs: 1500,
    });
    const read = readReplayConfig(
      JSON.stringify({
        modeId: "m1",
        triggers: [{ action: "assist", afterLines: 3 }, { text: "no action" }, { action: "recap", atMs: "soon" }],
        summaryRuns: [{ label: "r", lines: ["a", 1], triggers: [{ action: "recap", screen: true }] }, { lines: [] }],
        dirSync: { name: "Scratch", paths: ["/a", 2], teardown: true },
        minGapMs: 50,
      }),
    );
    expect(read?.triggers).toEqual([{ action: "assist", afterLines: 3 }, { action: "recap" }]);
    expect(read?.summaryRuns).toEqual([
      {
        label: "r",
        lines: ["a"],
        noMeeting: false,
        roster: [],
        triggers: [{ action: "recap", screen: true }],
        holdMs: 0,
      },
    ]);
    expect(read?.dirSync).toEqual({ name: "Scratch", paths: ["/a"], teardown: true });
    expect(read?.minGapMs).toBe(50);
  });

  it("takes the transcript without dividers and markers, by time, else the user's messages", () => {
    expect(replayLines(recorded).map((l) => l.text)).toEqual([
      "[Mic] hello",
      "[Speaker] hi there",
      "[Speaker] ten",
      "[Mic] price?",
    ]);
    const old: StoredCard = {
      ...recorded,
      transcript: [],
      messages: [
        { role: "user", content: "second", timestamp: 2, source: null },
        { role: "assistant", content: "an answer", timestamp: 3, source: null },
        { role: "user", content: "first", timestamp: 1, source: null },
        { role: "user", content: "asked in the summary", timestamp: 4, source: "summary_chat" },
      ],
    };
    expect(replayLines(old).map((l) => l.text)).toEqual(["first", "second"]);
  });

  it.each([
    [0, "00:00"],
    [59_999, "00:59"],
    [65_000, "01:05"],
    [3_725_000, "62:05"],
  ])("writes %i ms as %s", (ms, text) => expect(clockText(ms)).toBe(text));
});

describe("the replay harness", () => {
  it("does nothing without a configuration", async () => {
    const w = world("main", null);
    await new ReplayHarness(w.deps).start();
    goLive(w);
    await vi.runAllTimersAsync();
    expect(w.invokes.map((i) => i.cmd)).toEqual(["dev_replay_config"]);
    expect(w.logs).toEqual([]);
  });

  it("replays the recorded meeting, fires each trigger where it belongs and ends the meeting", async () => {
    const w = world("main", {
      conversationId: "conv-1",
      settleMs: 100,
      // Sorted by afterLines (none counts as 0), then atMs: the assist first.
      triggers: [
        { action: "typed", text: "How much?", afterLines: 4 },
        { action: "assist", atMs: t0 + 2500 },
      ],
    });
    await new ReplayHarness(w.deps).start();
    goLive(w);
    await vi.runAllTimersAsync();
    expect(w.fed).toEqual([
      { text: "[Mic] hello", timestamp: t0 + 1000 },
      { text: "[Speaker] hi there", timestamp: t0 + 2000 },
      { text: "[Speaker] ten", timestamp: t0 + 3000 },
      { text: "[Mic] price?", timestamp: t0 + 65_000 },
    ]);
    expect(w.runs).toEqual([
      { action: "assist", atMs: t0 + 2500 },
      { action: "typed", atMs: t0 + 65_000, text: "How much?" },
    ]);
    const results = w.written.at(-1) as Record<string, unknown>[];
    expect(results).toEqual([
      {
        at: "00:01",
        action: "assist",
        lastLines: ["[Mic] hello", "[Speaker] hi there"],
        instruction: "do assist",
        answer: "answer to assist",
        totalMs: 0,
      },
      {
        at: "01:04",
        afterLines: 4,
        action: "typed",
        typed: "How much?",
        lastLines: ["[Mic] hello", "[Speaker] hi there", "[Speaker] ten", "[Mic] price?"],
        instruction: "do typed",
        answer: "answer to How much?",
        totalMs: 0,
      },
    ]);
    expect(replayLog(w)).toEqual(
      expect.arrayContaining([
        "start lines=4 triggers=2",
        "trigger n=1/2 at=00:01 action=assist ms=0 answer_chars=16",
        "done results=2",
        "meeting stopped",
      ]),
    );
    expect(w.emits.filter((e) => e.event === "toggle-system-audio")).toHaveLength(1);
    expect(w.done).toBe(1);
  });

  it("keeps the answers so far when the meeting ends before a trigger", async () => {
    const w = world("main", {
      conversationId: "conv-1",
      triggers: [
        { action: "assist", afterLines: 1 },
        { action: "recap", afterLines: 3 },
      ],
    });
    let calls = 0;
    w.runner = () =>
      ++calls === 1 ? Promise.resolve({ instruction: "i", answer: "a" }) : Promise.reject(new Error("MEETING_ENDED"));
    await new ReplayHarness(w.deps).start();
    goLive(w);
    await vi.runAllTimersAsync();
    expect(replayLog(w)).toContain("meeting ended before trigger n=2/2; replay stopped, answers so far are kept");
    expect(replayLog(w)).not.toContain("done results=1");
    expect((w.written.at(-1) as unknown[]).length).toBe(1);
    expect(w.done).toBe(1);
  });

  it("turns a failed action into an ERROR answer and goes on", async () => {
    const w = world("main", { conversationId: "conv-1", triggers: [{ action: "assist", afterLines: 1 }] });
    w.runner = () => Promise.reject(new Error("quota"));
    await new ReplayHarness(w.deps).start();
    goLive(w);
    await vi.runAllTimersAsync();
    expect((w.written.at(-1) as { answer: string }[])[0]?.answer).toBe("ERROR: Error: quota");
    expect(replayLog(w)).toContain("done results=1");
  });

  it.each([
    ["an unknown meeting", { conversationId: "gone", triggers: [] }, true, "conversation gone not found"],
    ["no sinks", { conversationId: "conv-1", triggers: [] }, false, "sinks not registered; is a meeting running?"],
  ])("stops on %s", async (_name, config, sink, line) => {
    const w = world("main", config);
    w.sink = sink;
    await new ReplayHarness(w.deps).start();
    goLive(w);
    await vi.runAllTimersAsync();
    expect(replayLog(w)).toContain(line);
    expect(w.fed).toEqual([]);
    expect(w.done).toBe(0);
  });

  it("runs the main replay once per page", async () => {
    const w = world("main", { conversationId: "conv-1", triggers: [{ action: "assist", afterLines: 1 }] });
    await new ReplayHarness(w.deps).start();
    goLive(w);
    await vi.runAllTimersAsync();
    w.live = false;
    for (const l of w.listeners.get("meeting-state-changed") ?? []) l({ live: false });
    goLive(w);
    await vi.runAllTimersAsync();
    expect(w.runs).toHaveLength(1);
  });
});

describe("mode selection and the meeting's start", () => {
  const modes = [{ id: "custom_1", name: "Replay" }];

  it("selects the mode in the main window, starts a meeting after 5 s, retries once and restores the mode", async () => {
    const w = world("main", { modeId: "custom_1" });
    w.answers.set("db_get_all_custom_modes", () => modes);
    await new ReplayHarness(w.deps).start();
    expect(w.store.get("selected_meeting_mode")).toBe("custom_1");
    expect(replayLog(w)).toContain("mode selected=custom_1 previous=sales window=main");
    expect(w.windows).toEqual(["show", "focus"]);
    expect(w.emits.map((e) => e.event)).toEqual(["brisvale-replay-main-ready"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(w.emits.filter((e) => e.event === "toggle-system-audio")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(replayLog(w)).toContain("no meeting running 10 s after the start; retrying once");
    expect(w.emits.filter((e) => e.event === "toggle-system-audio")).toHaveLength(2);
    w.deps.page.dispatchDone();
    expect(w.store.get("selected_meeting_mode")).toBe("sales");
    expect(replayLog(w)).toContain("mode restored=sales");
  });

  it("skips the start when a meeting already runs", async () => {
    const w = world("main", { modeId: "custom_1" });
    w.answers.set("db_get_all_custom_modes", () => modes);
    w.live = true;
    await new ReplayHarness(w.deps).start();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(replayLog(w)).toContain("start skipped reason=meeting running");
    expect(w.emits.filter((e) => e.event === "toggle-system-audio")).toHaveLength(0);
  });

  it("leaves an unknown mode alone", async () => {
    const w = world("main", { modeId: "custom_9" });
    w.answers.set("db_get_all_custom_modes", () => modes);
    await new ReplayHarness(w.deps).start();
    expect(w.store.get("selected_meeting_mode")).toBe("sales");
    expect(w.emits).toEqual([]);
  });

  it("wakes the main window from another window until it reports ready, 30 times at most", async () => {
    const w = world("summary", { modeId: "custom_1" });
    w.answers.set("db_get_all_custom_modes", () => modes);
    await new ReplayHarness(w.deps).start();
    await vi.advanceTimersByTimeAsync(4000);
    expect(w.windows.filter((x) => x === "wake main")).toHaveLength(3);
    for (const l of w.listeners.get("brisvale-replay-main-ready") ?? []) l({});
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.windows.filter((x) => x === "wake main")).toHaveLength(3);

    const never = world("summary", { modeId: "custom_1" });
    never.answers.set("db_get_all_custom_modes", () => modes);
    await new ReplayHarness(never.deps).start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(never.windows.filter((x) => x === "wake main")).toHaveLength(30);
    expect(replayLog(never)).toContain("main window never reported ready after 30 wake attempts");
  });
});

describe("folder sync", () => {
  it("creates the scratch mode, connects the missing folders and writes what is connected", async () => {
    const w = world("summary", { dirSync: { name: "Scratch", paths: ["/a", "/b"] } });
    const saved: unknown[] = [];
    let initialized = 0;
    w.answers.set("db_get_all_custom_modes", () => {
      if (++initialized < 3) throw "database not initialized";
      return [{ id: "custom_1", name: "Other" }];
    });
    w.answers.set("db_save_custom_modes", (a) => void saved.push(a.modes));
    w.answers.set("list_mode_directories", () => [{ id: "d1", dirPath: "/a" }]);
    await new ReplayHarness(w.deps).start();
    await vi.runAllTimersAsync();
    const id = `custom_${t0 + 100_000 + 2000}`;
    expect(saved).toEqual([
      [
        { id: "custom_1", name: "Other" },
        { id, name: "Scratch", prompt: "Scratch mode for directory-sync checks.", createdAt: t0 + 102_000 },
      ],
    ]);
    expect(w.invokes.filter((i) => i.cmd === "connect_directory").map((i) => i.args)).toEqual([
      { modeId: id, dirPath: "/b" },
    ]);
    expect(w.written).toEqual([{ modeId: id, directories: [{ id: "d1", dirPath: "/a" }] }]);
  });

  it("tears the scratch mode down", async () => {
    const w = world("summary", { dirSync: { name: "Scratch", paths: [], teardown: true } });
    w.answers.set("db_get_all_custom_modes", () => [
      { id: "custom_1", name: "Scratch" },
      { id: "custom_2", name: "Kept" },
    ]);
    w.answers.set("list_mode_directories", () => [{ id: "d1", dirPath: "/a" }]);
    await new ReplayHarness(w.deps).start();
    await vi.runAllTimersAsync();
    expect(w.invokes.filter((i) => i.cmd === "disconnect_mode_directory").map((i) => i.args)).toEqual([
      { directoryId: "d1" },
    ]);
    expect(w.invokes.find((i) => i.cmd === "db_save_custom_modes")?.args).toEqual({
      modes: [{ id: "custom_2", name: "Kept" }],
    });
    expect(w.written).toEqual([{ torndown: "Scratch" }]);
  });

  it.each([
    ["another error", "disk full", "dirSync failed: disk full"],
    ["a database that never opens", "database not initialized", "dirSync failed: database never initialized"],
  ])("logs %s", async (_name, failure, line) => {
    const w = world("summary", { dirSync: { name: "Scratch", paths: [] } });
    w.answers.set("db_get_all_custom_modes", () => {
      throw failure;
    });
    await new ReplayHarness(w.deps).start();
    await vi.runAllTimersAsync();
    expect(replayLog(w)).toContain(line);
    expect(w.invokes.filter((i) => i.cmd === "db_get_all_custom_modes")).toHaveLength(failure === "disk full" ? 1 : 20);
  });
});

describe("summary runs", () => {
  it("applies the switches it reads and runs an armed run without a meeting", async () => {
    const w = world("main", {
      armed: true,
      summaryRuns: [
        {
          label: "chat-only",
          noMeeting: true,
          lines: ["x"],
          triggers: [{ action: "recap", screen: false }],
          holdMs: 500,
        },
      ],
    });
    const harness = new ReplayHarness(w.deps);
    await harness.start();
    w.config = { ...(w.config as object), detectable: false, raiseSummary: 2 };
    void harness.tick();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.invokes.find((i) => i.cmd === "set_assist_windows_detectable")?.args).toEqual({ detectable: false });
    expect(w.windows).toContain("raise summary");
    expect(replayLog(w)).toEqual(
      expect.arrayContaining([
        "detectable set=false",
        "summary window raised n=2",
        "summary run start label=chat-only",
      ]),
    );
    expect(w.runs).toEqual([{ action: "recap", chat: true, screen: false }]);
    expect(w.written).toEqual([
      { label: "chat-only", lines: ["x"] },
      {
        label: "chat-only",
        results: [
          {
            action: "recap",
            text: null,
            screen: false,
            totalMs: 0,
            instruction: "do recap",
            answer: "answer to recap",
          },
        ],
      },
    ]);
    void harness.tick();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.runs).toHaveLength(1);
    harness.stop();
  });

  it("starts a meeting for a run, feeds its lines 4 s apart ending now, hands the roster and stops the meeting", async () => {
    const w = world("main", {
      armed: true,
      summaryRuns: [
        { label: "with-meeting", lines: ["one", "two"], roster: ["Ann"], triggers: [{ action: "assist" }] },
      ],
    });
    const harness = new ReplayHarness(w.deps);
    await harness.start();
    await harness.tick();
    expect(w.emits.filter((e) => e.event === "toggle-system-audio")).toHaveLength(1);
    expect(w.fed).toEqual([]);
    const now = Date.now();
    goLive(w);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.fed).toEqual([
      { text: "one", timestamp: now - 4000 },
      { text: "two", timestamp: now },
    ]);
    expect(w.rosters).toEqual([[{ email: "", name: "Ann", responseStatus: "needsAction" }]]);
    expect(w.runs).toEqual([{ action: "assist", chat: false }]);
    expect(w.emits.filter((e) => e.event === "toggle-system-audio")).toHaveLength(2);
    expect((w.written.at(-1) as { label: string }).label).toBe("with-meeting");
    harness.stop();
  });

  it("does not start a run while a meeting is live", async () => {
    const w = world("main", { armed: true, summaryRuns: [{ label: "r", noMeeting: true, triggers: [] }] });
    w.live = true;
    const harness = new ReplayHarness(w.deps);
    await harness.start();
    await harness.tick();
    expect(replayLog(w)).not.toContain("summary run start label=r");
    harness.stop();
  });
});

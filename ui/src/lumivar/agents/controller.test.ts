import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TranscriptLine } from "../../assist-chat/types";
import { createBridge } from "../../bridge";
import { FakeTransport } from "../../bridge/fake-transport";
import { createSettingsStore } from "../../shell/settings-store";
import { TerminalController } from "../terminal/controller";
import { FakeTerms, FakeWidget } from "../terminal/fake-terminal";
import type { ConnectorKind } from "../terminal/types";
import type { ToastAction, ToastKind } from "./controller";
import { AgentsController, signInCancelEvent, signInRetryEvent } from "./controller";
import { FakeAgents, wireStatus } from "./fake-agents";

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2025, 4, 6, 14, 0, 0));
});
afterEach(() => vi.useRealTimers());

interface Options {
  platform?: string;
  stored?: Record<string, string>;
  meetingId?: string | null;
  build?: (terms: FakeTerms, agents: FakeAgents) => void;
}

function setup(options: Options = {}) {
  const platform = options.platform ?? "linux";
  const fake = new FakeTransport({ label: "main", platform });
  const terms = new FakeTerms(fake);
  const back = new FakeAgents(terms);
  back.folders.sales = { path: "/srv/app", missing: null };
  options.build?.(terms, back);
  const bridge = createBridge(fake);
  const storage = new Map(Object.entries(options.stored ?? {}));
  const store = createSettingsStore(
    {
      getItem: (key) => storage.get(key) ?? null,
      setItem: (key, value) => void storage.set(key, value),
      removeItem: (key) => void storage.delete(key),
    },
    undefined,
  );
  const listeners = new Set<() => void>();
  const meeting = {
    id: options.meetingId ?? null,
    lines: [] as TranscriptLine[],
    set(id: string | null) {
      this.id = id;
      for (const listener of [...listeners]) listener();
    },
    say(id: string, text: string) {
      this.lines.push({ id, text, timestamp: Date.now() });
      for (const listener of [...listeners]) listener();
    },
  };
  const mode = { modeId: "sales", modePrompt: "Be brief." };
  const toasts: { kind: ToastKind; text: string; action?: ToastAction }[] = [];
  const devLog: string[] = [];
  const followed: string[] = [];
  const shown = { terminal: 0 };
  const focus = new Set<() => void>();
  const timers = {
    setTimer: (callback: () => void, ms: number) => setTimeout(callback, ms),
    clearTimer: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const invoke = (cmd: string, args?: Record<string, unknown>) => bridge.invoke(cmd, args);
  const subscribe = (event: string, handler: (payload: unknown) => void) =>
    bridge.subscribe(event, (received) => handler(received.payload));
  const terminal = new TerminalController({
    invoke,
    subscribe,
    origin: () => `${mode.modeId}\n${meeting.id ?? ""}`,
    showError: (text) => toasts.push({ kind: "error", text }),
    showInfo: (text) => toasts.push({ kind: "info", text }),
    ...timers,
    log: () => {},
    createWidget: () => Promise.resolve(new FakeWidget()),
    platform,
    writeText: () => Promise.resolve(),
  });
  const agents = new AgentsController({
    invoke,
    subscribe,
    terminal,
    store,
    lumivarOn: () => storage.get("lumivar_enabled") !== "false",
    meeting: {
      id: () => meeting.id,
      lines: () => meeting.lines,
      names: (voice) => (voice === "R1" ? "Dana" : undefined),
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    mode: () => ({ ...mode }),
    toast: (kind, text, action) => toasts.push(action === undefined ? { kind, text } : { kind, text, action }),
    openTerminal: () => shown.terminal++,
    follow: (id) => followed.push(id),
    onWindowFocus: (listener) => {
      focus.add(listener);
      return () => focus.delete(listener);
    },
    ...timers,
    now: () => Date.now(),
    devLog: (line) => devLog.push(line),
    log: () => {},
    platform,
    copyText: () => Promise.resolve(),
  });
  const texts = () => toasts.map((t) => t.text);
  const tabIds = () => terminal.state().tabs.map((tab) => tab.id);
  return {
    fake,
    terms,
    back,
    store,
    storage,
    meeting,
    mode,
    toasts,
    texts,
    devLog,
    followed,
    shown,
    focus,
    terminal,
    agents,
    tabIds,
  };
}

type Setup = ReturnType<typeof setup>;

const creates = (s: Setup) => s.fake.invokesOf("lumivar_term_create").map((i) => i.args);
const connectorReads = (s: Setup) => s.fake.invokesOf("lumivar_connectors").map((i) => i.args.fresh);
const signOut = (s: Setup, kind: ConnectorKind, patch: Record<string, unknown> = {}) =>
  (s.back.statuses[kind] = wireStatus(kind, { signIn: "signedOut", ...patch }));

describe("the agents' statuses", () => {
  it("are read when the tab shows, and every 20 s while the chosen agent needs setup and the tab shows", async () => {
    const s = setup();
    signOut(s, "claude");
    const hide = s.agents.panelShown();
    await settle();
    expect(connectorReads(s)).toEqual([false]);
    expect(s.agents.view()).toMatchObject({ setupNeeded: true, checking: false });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(connectorReads(s)).toEqual([false, false]);
    for (const listener of s.focus) listener();
    await settle();
    expect(connectorReads(s)).toEqual([false, false, true]);
    hide();
    await vi.advanceTimersByTimeAsync(60_000);
    for (const listener of s.focus) listener();
    expect(connectorReads(s)).toHaveLength(3);
  });

  it("stop being refreshed once the agent is ready", async () => {
    const s = setup();
    signOut(s, "claude");
    s.agents.panelShown();
    await settle();
    s.back.statuses.claude = wireStatus("claude");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(s.agents.view().setupNeeded).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(connectorReads(s)).toHaveLength(2);
  });

  it("keep what was known when a read fails", async () => {
    const s = setup();
    s.agents.panelShown();
    await settle();
    s.fake.handle("lumivar_connectors", () => Promise.reject("status check failed: gone"));
    await s.agents.refresh(true);
    expect(s.agents.view().statuses?.claude?.signIn).toBe("signedIn");
    expect(s.agents.view().setupNeeded).toBe(false);
  });

  it("are read at a meeting's start without the tab ever showing", async () => {
    const s = setup();
    s.meeting.set("m1");
    await settle();
    expect(connectorReads(s)).toEqual([false]);
  });
});

describe("the chosen agent", () => {
  it("falls back to Claude Code from an unreadable setting, saying so once", () => {
    const s = setup({ stored: { lumivar_connector: "{not json" } });
    expect(s.agents.view().chosen).toBe("claude");
    s.agents.reset();
    s.agents.choose("claude");
    expect(s.texts().filter((t) => t.startsWith("Your saved agent"))).toEqual([
      "Your saved agent couldn't be used, so Lumivar switched to Claude Code. Change it with the agent button.",
    ]);
    expect(s.storage.get("lumivar_connector")).toBe('{"kind":"claude"}');
  });

  it("is stored when chosen, and its tab opens when it is ready", async () => {
    const s = setup();
    await s.agents.refresh(false);
    s.agents.choose("codex");
    await settle();
    expect(s.storage.get("lumivar_connector")).toBe('{"kind":"codex"}');
    expect(creates(s).map((a) => a.connector)).toEqual([{ kind: "codex" }]);
    expect(creates(s)[0]?.launch).toMatchObject({ preferSelected: true });
  });

  it("that is signed out can still be used anyway", async () => {
    const s = setup();
    signOut(s, "codex");
    await s.agents.refresh(false);
    s.agents.choose("codex");
    await settle();
    expect(s.agents.view().setupNeeded).toBe(true);
    expect(creates(s)).toEqual([]);
    s.agents.useAnyway("codex");
    await settle();
    expect(s.agents.view().setupNeeded).toBe(false);
    expect(creates(s).map((a) => a.connector)).toEqual([{ kind: "codex" }]);
  });
});

describe("the agent's tab", () => {
  it("opens in the mode's folder with the launch settings, once, and is reused", async () => {
    const s = setup({
      stored: { lumivar_claude_model_v2: "opus", lumivar_effort: "high", lumivar_claude_auto: "false" },
    });
    const id = await s.agents.openAgentTab({ preferSelected: true });
    expect(creates(s)).toEqual([
      {
        shell: null,
        connector: { kind: "claude" },
        cwd: "/srv/app",
        launch: {
          modeId: "sales",
          modePrompt: "Be brief.",
          claudeModel: "opus",
          effort: "high",
          claudeAuto: false,
          preferSelected: true,
        },
        origin: "sales\n",
        rows: 24,
        cols: 80,
      },
    ]);
    expect(s.terminal.state().selected).toBe(id);
    expect(await s.agents.openAgentTab()).toBe(id);
    expect(creates(s)).toHaveLength(1);
    expect(s.texts()).toEqual(["If Claude asks to trust this folder, answer Yes in its tab."]);
  });

  it("is created once for one folder however often it is asked for at once", async () => {
    const s = setup();
    const [a, b] = await Promise.all([s.agents.openAgentTab(), s.agents.openAgentTab()]);
    expect(a).toBe(b);
    expect(creates(s)).toHaveLength(1);
  });

  it("is the agent's private tab when the mode's folder is missing, which is said", async () => {
    const s = setup({ build: (_, back) => (back.folders.sales = { path: null, missing: "/mnt/gone" }) });
    const id = await s.agents.openAgentTab();
    expect(creates(s)[0]).toMatchObject({ cwd: null });
    expect(s.texts()).toContain("Mode folder not found; using your home folder.");
    expect(await s.agents.openAgentTab()).toBe(id);
    expect(creates(s)).toHaveLength(1);
  });

  it("tells about Claude's trust question only at the first Claude tab ever", async () => {
    const s = setup({ stored: { lumivar_trust_hint_seen: "true" } });
    await s.agents.openAgentTab({ kind: "claude" });
    await s.agents.openAgentTab({ kind: "codex" });
    expect(s.texts()).toEqual([]);
  });

  it("leaves the tabs alone when it cannot be created", async () => {
    const s = setup({ build: (terms) => void terms.add({ id: "t0" }) });
    s.fake.handle("lumivar_term_create", () => Promise.reject("start task failed: no pty"));
    expect(await s.agents.openAgentTab()).toBeUndefined();
    expect(s.tabIds()).toEqual(["t0"]);
    expect(s.toasts).toEqual([{ kind: "error", text: "start task failed: no pty" }]);
  });
});

describe("meetings", () => {
  it("open the agent's tab in the mode's folder by themselves, once per meeting", async () => {
    const s = setup();
    s.meeting.set("m1");
    await settle();
    expect(creates(s).map((a) => [a.cwd, a.origin])).toEqual([["/srv/app", "sales\nm1"]]);
    s.meeting.set(null);
    await settle();
    s.meeting.set("m1");
    await settle();
    expect(creates(s)).toHaveLength(1);
  });

  it.each([
    ["the agent is not ready", (s: Setup) => signOut(s, "claude")],
    ["the mode has no folder", (s: Setup) => (s.back.folders.sales = { path: null, missing: null })],
    ["Lumivar is off", (s: Setup) => s.storage.set("lumivar_enabled", "false")],
  ])("open nothing by themselves when %s", async (_, given) => {
    const s = setup();
    given(s);
    s.meeting.set("m1");
    await settle();
    expect(creates(s)).toEqual([]);
  });

  it("end the tabs of the meeting that ended, once, with no grace", async () => {
    const s = setup({
      meetingId: "m1",
      build: (terms) =>
        void terms
          .add({ id: "a1", agent: { kind: "claude" }, origin: "sales\nm1" })
          .add({ id: "a2", agent: { kind: "codex" }, origin: "sales\nm1" })
          .add({ id: "done", agent: { kind: "claude" }, origin: "sales\nm1", exited: true })
          .add({ id: "sh", origin: "sales\nm1" })
          .add({ id: "mine", agent: { kind: "claude" }, origin: "sales\n" }),
    });
    await s.terminal.start();
    s.meeting.set(null);
    await settle();
    expect(s.fake.invokesOf("lumivar_term_end").map((i) => i.args)).toEqual([
      { id: "a1", graceMs: 0 },
      { id: "a2", graceMs: 0 },
      { id: "sh", graceMs: 0 },
    ]);
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args)).toEqual([{ id: "done" }]);
    expect(s.tabIds()).toEqual(["sh", "mine"]);
    expect(s.terminal.state().tabs[0]?.origin).toBeNull();
    s.meeting.set("m2");
    await settle();
    s.meeting.set(null);
    await settle();
    const ended = s.fake.invokesOf("lumivar_term_end").map((i) => i.args.id);
    expect(ended.filter((id) => id === "a1" || id === "a2" || id === "sh")).toHaveLength(3);
  });
});

describe("sending the meeting", () => {
  const inMeeting = (options: Options = {}) => {
    const s = setup({ meetingId: "m1", ...options });
    s.meeting.say("l1", "[Mic] Can we ship Friday?");
    s.meeting.say("l2", "[R1] Yes");
    return s;
  };

  it("sends the whole transcript to the mode-folder tab, selects it and remembers what was sent", async () => {
    const s = inMeeting();
    s.agents.send();
    await settle();
    const [tab] = s.tabIds();
    expect(s.back.sent).toEqual([
      {
        termId: tab,
        connector: { kind: "claude" },
        claudeModel: "sonnet",
        effort: "medium",
        claudeAuto: true,
        meetingId: "m1",
        modeId: "sales",
        modePrompt: "Be brief.",
        withScreen: false,
        transcript: [
          { id: "l1", text: "[14:00:00] You: Can we ship Friday?" },
          { id: "l2", text: "[14:00:00] Dana: Yes" },
        ],
      },
    ]);
    expect(s.terminal.state().selected).toBe(tab);
    expect(s.followed).toEqual([tab]);
    expect(s.shown.terminal).toBe(1);
    expect(s.agents.view()).toMatchObject({ newLines: 0, sending: false });
    expect(s.agents.view().memory.sends).toHaveLength(1);
    expect(s.devLog.map((line) => line.replace(/ms=\d+/, "ms=N"))).toEqual([
      "[LumivarTiming] ui.click ms=N",
      "[LumivarTiming] ui.agent_checked ms=N",
      "[LumivarTiming] ui.tab_ready ms=N",
      "[LumivarTiming] ui.sent ms=N",
    ]);
    s.meeting.say("l3", "[R2] Great");
    expect(s.agents.view().newLines).toBe(1);
  });

  it("goes first to the mode-folder tab even with another tab selected, then to the selected tab", async () => {
    const s = inMeeting({ build: (terms) => void terms.add({ id: "sh", origin: "sales\nm1" }) });
    await s.terminal.start();
    s.terminal.select("sh");
    s.agents.send();
    await settle();
    const folderTab = s.tabIds()[1];
    s.terminal.select("sh");
    s.agents.send();
    await settle();
    expect(s.back.sentTo()).toEqual([folderTab, "sh"]);
    s.mode.modePrompt = "Be thorough.";
    s.agents.send();
    await settle();
    expect(s.back.sentTo()).toEqual([folderTab, "sh", folderTab]);
  });

  it("runs a click during a send once more after it, never two at once", async () => {
    const s = inMeeting();
    const answers: (() => void)[] = [];
    let inFlight = 0;
    let most = 0;
    s.back.onSend = (request) =>
      new Promise((resolve) => {
        inFlight++;
        most = Math.max(most, inFlight);
        answers.push(() => {
          inFlight--;
          resolve({ termId: request.termId, attached: false });
        });
      });
    s.agents.send();
    await settle();
    s.agents.send();
    s.agents.send();
    await settle();
    expect(s.back.sent).toHaveLength(1);
    expect(s.agents.view().sending).toBe(true);
    answers.shift()?.();
    await settle();
    expect(s.back.sent).toHaveLength(2);
    answers.shift()?.();
    await settle();
    expect(s.back.sent).toHaveLength(2);
    expect(most).toBe(1);
    expect(s.agents.view().sending).toBe(false);
  });

  it("opens a new agent tab and sends again when the tab has gone", async () => {
    const s = inMeeting();
    let first = true;
    s.back.onSend = (request) => {
      if (first) {
        first = false;
        throw "The agent's tab is not open.";
      }
      return { termId: request.termId, attached: false };
    };
    s.agents.send();
    await settle();
    const [gone, fresh] = s.tabIds();
    expect(s.back.sentTo()).toEqual([gone, fresh]);
    expect(s.terminal.state().selected).toBe(fresh);
    expect(s.toasts.filter((t) => t.kind === "error")).toEqual([]);
  });

  it.each([
    ["agent check failed: the job panicked", "Couldn't send. Try again."],
    ["Sign in to the agent in its tab, then send again.", "Sign in to the agent in its tab, then send again."],
  ])("shows the failure %j as %j and remembers nothing", async (raw, shown) => {
    const s = inMeeting();
    s.back.onSend = () => Promise.reject(raw);
    s.agents.send();
    await settle();
    expect(s.toasts.filter((t) => t.kind === "error").map((t) => t.text)).toEqual([shown]);
    expect(s.agents.view()).toMatchObject({ sending: false, newLines: 2 });
  });

  it("gives up after 90 s and lets the next click send again", async () => {
    const s = inMeeting();
    s.back.onSend = () => new Promise(() => {});
    s.agents.send();
    await vi.advanceTimersByTimeAsync(89_999);
    expect(s.agents.view().sending).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.texts()).toContain("Sending took too long. Try again.");
    expect(s.agents.view().sending).toBe(false);
    s.agents.send();
    await settle();
    expect(s.back.sent).toHaveLength(2);
  });

  it("waits while the chosen agent needs setup, showing the setup", async () => {
    const s = inMeeting();
    signOut(s, "claude");
    s.agents.send();
    await settle();
    expect(s.back.sent).toEqual([]);
    expect(s.shown.terminal).toBe(1);
    expect(s.agents.view().setupNeeded).toBe(true);
  });

  it("says so when the screen was wanted but not captured", async () => {
    const s = inMeeting({ stored: { use_screen_on_send: "true" } });
    s.back.onSend = (request) => ({ termId: request.termId, attached: false });
    s.agents.send();
    await settle();
    expect(s.back.sent[0]?.withScreen).toBe(true);
    expect(s.texts()).toContain("Screen not captured; sent without it.");
  });

  it("on macOS sends without the screen while recording is not allowed, asking for it once", async () => {
    const s = inMeeting({ platform: "macos", stored: { use_screen_on_send: "true", lumivar_trust_hint_seen: "true" } });
    s.fake.handle("get_permissions_status", () => [
      { id: "microphone", state: "granted" },
      { id: "screen_recording", state: "denied" },
    ]);
    s.fake.handle("request_permission", () => ({ id: "screen_recording", state: "denied" }));
    s.agents.send();
    await settle();
    s.meeting.say("l3", "[Mic] more");
    s.agents.send();
    await settle();
    expect(s.back.sent.map((r) => r.withScreen)).toEqual([false, false]);
    expect(s.fake.invokesOf("request_permission").map((i) => i.args)).toEqual([{ id: "screen_recording" }]);
    expect(s.texts()).toEqual([
      "Screen not sent: allow Screen Recording for Brisvale.",
      "Screen not sent: allow Screen Recording for Brisvale.",
    ]);
  });

  it("on macOS still asks for the screen when the permission check does not answer in 1.5 s", async () => {
    const s = inMeeting({ platform: "macos", stored: { use_screen_on_send: "true" } });
    s.fake.handle("get_permissions_status", () => new Promise(() => {}));
    s.agents.send();
    await vi.advanceTimersByTimeAsync(1500);
    expect(s.back.sent.map((r) => r.withScreen)).toEqual([true]);
  });

  it("forgets what a tab was sent when its conversation is reset", async () => {
    const s = inMeeting();
    s.agents.send();
    await settle();
    const [tab] = s.tabIds();
    expect(s.agents.view().newLines).toBe(0);
    s.fake.sendEvent("lumivar:context-reset", tab);
    expect(s.agents.view().newLines).toBe(2);
    expect(s.agents.view().memory.sends).toEqual([]);
  });
});

describe("signing in", () => {
  const signedOutCodex = async () => {
    const s = setup({ stored: { lumivar_connector: '{"kind":"codex"}' } });
    signOut(s, "codex", { loginStamp: 10 });
    s.agents.panelShown();
    await settle();
    return s;
  };
  const runs = (s: Setup, running: boolean) => {
    const tab = s.agents.view().signingIn === null ? undefined : s.terminal.state().selected;
    if (tab !== null && tab !== undefined) s.terms.running[tab] = running ? { kind: "codex" } : null;
  };

  it("opens the sign-in tab, explains the next step, and connects the agent once it is signed in", async () => {
    const s = await signedOutCodex();
    s.agents.signIn("codex", "account");
    await settle();
    expect(s.fake.invokesOf("lumivar_login").map((i) => i.args)).toEqual([
      { connector: { kind: "codex" }, method: "account", rows: 24, cols: 80 },
    ]);
    const [signInTab] = s.tabIds();
    expect(s.terminal.state().selected).toBe(signInTab);
    expect(s.toasts.at(-1)).toMatchObject({
      kind: "info",
      text: "Finish signing in to Codex in your browser.",
      action: { label: "Cancel" },
    });
    expect(s.agents.view().signingIn).toBe("codex");
    runs(s, true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.agents.view().signingIn).toBe("codex");
    s.back.statuses.codex = wireStatus("codex", { loginStamp: 10 });
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.texts()).toContain("Codex connected.");
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args)).toEqual([{ id: signInTab }]);
    expect(s.agents.view()).toMatchObject({ signingIn: null, setupNeeded: false, chosen: "codex" });
    expect(creates(s).map((a) => a.connector)).toEqual([{ kind: "codex" }]);
  });

  it("of an agent rejected in its tab waits for a new sign-in, then closes its old tabs", async () => {
    const s = setup({ build: (terms) => void terms.add({ id: "old", agent: { kind: "claude" } }) });
    s.back.statuses.claude = wireStatus("claude", { loginStamp: 5 });
    s.agents.panelShown();
    await settle();
    s.terminal.output("old", "API Error: 401 authentication_error");
    expect(s.agents.view().setupNeeded).toBe(true);
    s.agents.signIn("claude", "console");
    await settle();
    const signInTab = s.tabIds()[1] as string;
    s.terms.running[signInTab] = { kind: "claude" };
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.agents.view().signingIn).toBe("claude");
    s.back.statuses.claude = wireStatus("claude", { loginStamp: 6 });
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args.id)).toEqual(["old", signInTab]);
    expect(s.agents.view().setupNeeded).toBe(false);
  });

  it("that stopped shows the program's last line, and Try again starts it anew", async () => {
    const s = await signedOutCodex();
    s.agents.signIn("codex", "deviceCode");
    await settle();
    expect(s.texts()).toContain("Open the link below and enter the code.");
    const [signInTab] = s.tabIds();
    s.back.tails[signInTab as string] = "Waiting...\r\nError: device code expired\r\nana@box:~$ ";
    runs(s, true);
    await vi.advanceTimersByTimeAsync(3000);
    s.terms.running[signInTab as string] = null;
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.toasts.at(-1)).toMatchObject({
      kind: "error",
      text: "Codex sign-in didn't finish: Error: device code expired",
      action: { label: "Try again", event: signInRetryEvent },
    });
    expect(s.agents.view().signingIn).toBeNull();
    s.fake.sendEvent(signInRetryEvent);
    await settle();
    expect(s.fake.invokesOf("lumivar_login").map((i) => i.args.method)).toEqual(["deviceCode", "deviceCode"]);
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args.id)).toEqual([signInTab]);
  });

  it("whose program never ran within 20 s did not finish", async () => {
    const s = await signedOutCodex();
    s.agents.signIn("codex", "account");
    await settle();
    await vi.advanceTimersByTimeAsync(18_000);
    expect(s.agents.view().signingIn).toBe("codex");
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.texts()).toContain("Codex sign-in didn't finish.");
  });

  it("times out after 600 s", async () => {
    const s = await signedOutCodex();
    s.agents.signIn("codex", "account");
    await settle();
    runs(s, true);
    await vi.advanceTimersByTimeAsync(597_000);
    expect(s.agents.view().signingIn).toBe("codex");
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.texts()).toContain("Codex sign-in timed out.");
  });

  it("can be cancelled from its notice, in this window or another", async () => {
    const s = await signedOutCodex();
    s.agents.signIn("codex", "account");
    await settle();
    const [signInTab] = s.tabIds();
    s.fake.sendEvent(signInCancelEvent);
    await settle();
    expect(s.texts()).toContain("Codex sign-in cancelled.");
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args.id)).toEqual([signInTab]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(s.fake.invokesOf("lumivar_connector_status")).toEqual([]);
  });

  it("to Pi happens in Pi's own tab", async () => {
    const s = setup({ stored: { lumivar_connector: '{"kind":"pi"}' } });
    signOut(s, "pi");
    await s.agents.refresh(false);
    s.agents.signIn("pi", "account");
    await settle();
    expect(s.fake.invokesOf("lumivar_login")).toEqual([]);
    expect(creates(s).map((a) => a.connector)).toEqual([{ kind: "pi" }]);
    expect(s.texts()).toContain("Type /login in Pi.");
  });

  it("shows a sign-in that cannot start", async () => {
    const s = await signedOutCodex();
    s.fake.handle("lumivar_login", () => Promise.reject("Codex has no Sso sign-in."));
    s.agents.signIn("codex", "sso");
    await settle();
    expect(s.toasts.at(-1)).toEqual({ kind: "error", text: "Codex has no Sso sign-in." });
    expect(s.agents.view().signingIn).toBeNull();
  });
});

describe("saving an API key", () => {
  it("connects the agent, closes its old tabs and opens a new one", async () => {
    const s = setup({ build: (terms) => void terms.add({ id: "old", agent: { kind: "codex" } }) });
    signOut(s, "codex");
    await s.terminal.start();
    await s.agents.refresh(false);
    expect(await s.agents.saveApiKey("codex", " sk-abc ")).toBe(true);
    await settle();
    expect(s.fake.invokesOf("lumivar_save_api_key").map((i) => i.args)).toEqual([
      { connector: { kind: "codex" }, key: " sk-abc " },
    ]);
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args.id)).toEqual(["old"]);
    expect(s.texts()).toContain("Codex connected.");
    expect(s.agents.view()).toMatchObject({ chosen: "codex", setupNeeded: false, savingKey: false });
    expect(creates(s).map((a) => a.connector)).toEqual([{ kind: "codex" }]);
  });

  it("shows the back end's refusal and changes nothing", async () => {
    const s = setup({ stored: { lumivar_connector: '{"kind":"codex"}' } });
    signOut(s, "codex");
    await s.agents.refresh(false);
    s.back.onSaveKey = () => {
      throw "OpenAI didn't accept this key. Check it and try again.";
    };
    expect(await s.agents.saveApiKey("codex", "sk-bad")).toBe(false);
    expect(s.toasts).toEqual([{ kind: "error", text: "OpenAI didn't accept this key. Check it and try again." }]);
    expect(s.agents.view()).toMatchObject({ setupNeeded: true, savingKey: false });
  });
});

describe("a rejected sign-in seen in a tab", () => {
  it("marks the agent rejected, says why and shows the setup, at most every 30 s per tab", async () => {
    const s = setup({
      build: (terms) => void terms.add({ id: "c", agent: { kind: "claude" } }).add({ id: "sh" }),
    });
    await s.terminal.start();
    await s.agents.refresh(false);
    s.terminal.output("sh", "API Error: 401");
    expect(s.toasts).toEqual([]);
    s.terminal.output("c", "\x1b[31mAPI Error: 401\x1b[0m");
    expect(s.texts()).toEqual(["Claude Code: the sign-in was rejected. Sign in again."]);
    expect(s.agents.view().setupNeeded).toBe(true);
    expect(s.shown.terminal).toBe(1);
    s.terminal.output("c", "\nAPI Error: 401");
    expect(s.toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    s.terminal.output("c", "\nAPI Error: 401");
    expect(s.toasts).toHaveLength(2);
  });

  it("of an agent the user started in a shell tab counts too", async () => {
    const s = setup({ build: (terms) => void terms.add({ id: "sh" }) });
    s.terms.running = { sh: { kind: "codex" } };
    s.back.statuses.codex = wireStatus("codex", { signIn: "keySaved" });
    s.terminal.show();
    await settle();
    await s.agents.refresh(false);
    s.terminal.output("sh", "Incorrect API key provided: sk-***");
    expect(s.texts()).toEqual(["Codex: the API key was rejected. Sign in again."]);
    // Not the chosen agent: the setup is not brought forward.
    expect(s.shown.terminal).toBe(0);
  });
});

describe("resets", () => {
  it("forget the statuses, the sends and a sign-in at sign-out", async () => {
    const s = setup({ meetingId: "m1" });
    s.meeting.say("l1", "[Mic] hi");
    s.agents.send();
    await settle();
    signOut(s, "codex");
    s.agents.signIn("codex", "account");
    await settle();
    s.fake.sendEvent("auth:logged_out");
    expect(s.agents.view()).toMatchObject({ statuses: null, signingIn: null, sending: false });
    expect(s.agents.view().memory.sends).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.fake.invokesOf("lumivar_connector_status")).toEqual([]);
  });
});

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { TranscriptLine } from "../../assist-chat/types";
import { ShellContext } from "../../shell/ShellContext";
import { testShell } from "../../test-shell";
import { FakeFiles } from "../files/fake-files";
import { LumivarPanel } from "../LumivarPanel";
import { FakeTerms, FakeWidget } from "../terminal/fake-terminal";
import { windowTerminal } from "../terminal/window-terminal";
import type { ConnectorKind } from "../terminal/types";
import { chooserTitle } from "./AgentChooser";
import type { MeetingSource } from "./controller";
import { FakeAgents, wireStatus } from "./fake-agents";
import { QuickSendAction } from "./SendButton";
import { windowAgents } from "./window-agents";

beforeEach(() => localStorage.clear());

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

// A meeting the screens can be given: its id and lines, changed by the test.
function fakeMeeting(id: string | null = null) {
  const listeners = new Set<() => void>();
  const meeting = {
    id,
    lines: [] as TranscriptLine[],
    say(lineId: string, text: string) {
      this.lines.push({ id: lineId, text, timestamp: new Date(2025, 4, 6, 9, 30, 0).getTime() });
      act(() => {
        for (const listener of [...listeners]) listener();
      });
    },
    source: (): MeetingSource => ({
      id: () => meeting.id,
      lines: () => meeting.lines,
      names: () => undefined,
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    }),
  };
  return meeting;
}

async function renderPanel(
  options: {
    statuses?: Partial<Record<ConnectorKind, ReturnType<typeof wireStatus>>>;
    chosen?: ConnectorKind;
    meeting?: ReturnType<typeof fakeMeeting>;
    build?: (terms: FakeTerms, agents: FakeAgents) => void;
  } = {},
) {
  const t = testShell("main");
  t.fake.handle("plugin:window|get_all_windows", () => Promise.reject("no windows"));
  t.fake.handle("fs_clipboard_set_text", () => null);
  t.fake.handle("release_home_after_copy", () => null);
  const terms = new FakeTerms(t.fake);
  const agents = new FakeAgents(terms);
  new FakeFiles(t.fake);
  Object.assign(agents.statuses, options.statuses ?? {});
  options.build?.(terms, agents);
  if (options.chosen !== undefined) t.shell.store.set("lumivar_connector", JSON.stringify({ kind: options.chosen }));
  windowTerminal(t.shell, { origin: () => "general\n", createWidget: () => Promise.resolve(new FakeWidget()) });
  const meeting = options.meeting ?? fakeMeeting();
  windowAgents(t.shell, { meeting: meeting.source(), mode: () => ({ modeId: "general", modePrompt: "" }) });
  render(
    <ShellContext.Provider value={t.shell}>
      <LumivarPanel />
      <QuickSendAction />
    </ShellContext.Provider>,
  );
  fireEvent.click(screen.getByRole("tab", { name: "Terminal" }));
  await settle();
  await settle();
  return { t, terms, agents, meeting, fake: t.fake };
}

const row = (name: string) => within(screen.getByRole("list", { name: "AI agents" })).getByRole("listitem", { name });
const strip = () => screen.queryByRole("tablist", { name: "Terminal tabs" });

describe("the setup screen", () => {
  it("shows every agent's state while the chosen one needs setup", async () => {
    await renderPanel({
      statuses: {
        claude: wireStatus("claude", { signIn: "signedOut" }),
        codex: wireStatus("codex", { installed: false, signIn: "signedOut" }),
        pi: wireStatus("pi", { signIn: "keySaved" }),
      },
    });
    expect(strip()).toBeNull();
    expect(screen.getByRole("heading", { name: "Claude Code isn't ready yet" })).toBeTruthy();
    expect(screen.getByText("Sign in to one agent to use Lumivar.")).toBeTruthy();
    expect(row("Claude Code").textContent).toContain("Installed · not signed in");
    expect(row("Codex").textContent).toContain("Not installed");
    expect(row("Pi").textContent).toContain("Key saved · checked on first use");
    expect(within(row("Pi")).getByRole("button", { name: "Use" })).toBeTruthy();
    expect(
      screen.getByText("Each agent uses its own official login. Brisvale never stores your password or keys."),
    ).toBeTruthy();
  });

  it("says no agent is connected while none is ready, and that it is checking while the statuses load", async () => {
    const s = await renderPanel({
      build: (_, agents) => {
        for (const kind of ["claude", "codex", "pi"] as const)
          agents.statuses[kind] = wireStatus(kind, { signIn: "signedOut" });
        agents.fake.handle("lumivar_connectors", () => new Promise(() => {}));
      },
    });
    expect(screen.getByRole("heading", { name: "No AI agent connected yet" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(" Checking your AI agents...");
    expect(s.fake.invokesOf("lumivar_connectors")).toHaveLength(1);
  });

  it("copies an install command and checks again with a fresh look", async () => {
    const s = await renderPanel({
      chosen: "codex",
      statuses: { codex: wireStatus("codex", { installed: false, signIn: "signedOut" }) },
    });
    fireEvent.click(within(row("Codex")).getByRole("button", { name: "Copy" }));
    await settle();
    expect(s.fake.invokesOf("fs_clipboard_set_text").map((i) => i.args)).toEqual([
      { text: "npm install -g @openai/codex" },
    ]);
    expect(within(row("Codex")).getByRole("button", { name: "Copied" })).toBeTruthy();
    fireEvent.click(within(row("Codex")).getByRole("button", { name: "Check again" }));
    await settle();
    expect(s.fake.invokesOf("lumivar_connectors").map((i) => i.args.fresh)).toEqual([false, true]);
  });

  it("signs in with the method chosen, and shows the sign-in tab while it runs", async () => {
    const s = await renderPanel({ statuses: { claude: wireStatus("claude", { signIn: "signedOut" }) } });
    fireEvent.click(within(row("Claude Code")).getByRole("button", { name: "Sign in" }));
    const methods = screen.getByRole("group", { name: "Sign in with" });
    expect(
      within(methods)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual([
      "Close",
      "Claude subscriptionPro or Max plan",
      "Anthropic ConsolePay per use (API)",
      "Company SSOYour company's login",
    ]);
    fireEvent.click(within(methods).getByRole("button", { name: /Anthropic Console/ }));
    await settle();
    await settle();
    expect(s.fake.invokesOf("lumivar_login").map((i) => i.args.method)).toEqual(["console"]);
    expect(
      within(strip()!)
        .getAllByRole("tab")
        .map((tab) => tab.textContent),
    ).toEqual(["Claude Code sign-in"]);
  });

  it("starts an agent anyway, in its own tab", async () => {
    const s = await renderPanel({ statuses: { claude: wireStatus("claude", { signIn: "signedOut" }) } });
    fireEvent.click(within(row("Claude Code")).getByRole("button", { name: "Use anyway" }));
    await settle();
    await settle();
    expect(s.fake.invokesOf("lumivar_term_create").map((i) => i.args.connector)).toEqual([{ kind: "claude" }]);
    expect(
      within(strip()!)
        .getAllByRole("tab")
        .map((tab) => tab.textContent),
    ).toEqual(["Claude Code"]);
  });

  it("saves a Codex key typed in its field and empties the field", async () => {
    const s = await renderPanel({ chosen: "codex", statuses: { codex: wireStatus("codex", { signIn: "signedOut" }) } });
    let answer: () => void = () => {};
    s.agents.onSaveKey = () => new Promise<null>((resolve) => (answer = () => resolve(null)));
    fireEvent.click(within(row("Codex")).getByRole("button", { name: "Sign in" }));
    fireEvent.click(screen.getByRole("button", { name: /API key/ }));
    const field = screen.getByLabelText<HTMLInputElement>("API key");
    expect(field.type).toBe("password");
    expect(field.placeholder).toBe("sk-...");
    fireEvent.change(field, { target: { value: "sk-live-123" } });
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await settle();
    expect(screen.getByRole("button", { name: "Checking..." })).toBeTruthy();
    answer();
    await settle();
    await settle();
    expect(s.fake.invokesOf("lumivar_save_api_key").map((i) => i.args.key)).toEqual(["sk-live-123"]);
    expect(s.t.toasts.map((toast) => toast.title)).toContain("Codex connected.");
    expect(strip()).not.toBeNull();
  });
});

describe("the agent chooser", () => {
  it("lists the agents with their states and shows how to install a missing one", async () => {
    const s = await renderPanel({
      statuses: {
        codex: wireStatus("codex", { installed: false, signIn: "signedOut" }),
        pi: wireStatus("pi", { signIn: "signedOut" }),
      },
    });
    fireEvent.click(screen.getByRole("button", { name: chooserTitle }));
    const menu = screen.getByRole("menu", { name: "Agents" });
    expect(
      within(menu)
        .getAllByRole("menuitemradio")
        .map((item) => item.textContent),
    ).toEqual(["Claude CodeConnected", "CodexNot installed", "PiNeeds sign-in"]);
    fireEvent.click(within(menu).getByRole("menuitemradio", { name: /Codex/ }));
    await settle();
    expect(screen.getByText("npm install -g @openai/codex")).toBeTruthy();
    expect(s.t.shell.store.get("lumivar_connector")).toBe('{"kind":"codex"}');
  });
});

describe("the transcript rail", () => {
  it("is shown on request and marks the lines each send took", async () => {
    const meeting = fakeMeeting("m1");
    const s = await renderPanel({ meeting });
    fireEvent.click(screen.getByRole("button", { name: "Live transcript" }));
    const rail = screen.getByRole("region", { name: "Live transcript" });
    expect(within(rail).getByText("Lines appear here as people speak")).toBeTruthy();
    expect(s.t.shell.store.get("lumivar_show_rail")).toBe("true");
    meeting.say("l1", "[Mic] Ship on Friday?");
    meeting.say("l2", "[Speaker] Yes");
    expect(rail.querySelectorAll(".bv-rail__line--new")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: /^Send(?! to Lumivar)/ }));
    await settle();
    await settle();
    expect(rail.querySelectorAll(".bv-rail__line--new")).toHaveLength(0);
    expect(within(rail).getByText(/^Sent #1 at \d\d:\d\d$/)).toBeTruthy();
  });
});

describe("sending", () => {
  it("waits for a meeting, then counts the new lines and sends them", async () => {
    const meeting = fakeMeeting(null);
    const s = await renderPanel({ meeting });
    const send = () => screen.getByRole("button", { name: /^Send(?! to Lumivar)/ });
    expect(send().title).toBe("Start a meeting to send");
    expect((send() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: /^Send to Lumivar/ })).toBeNull();
    meeting.id = "m1";
    meeting.say("l1", "[Mic] one");
    meeting.say("l2", "[Mic] two");
    expect(send().title).toBe("Send the meeting to the focused terminal");
    expect(within(send()).getByLabelText("2 new lines").textContent).toBe("2");
    const quick = screen.getByRole("button", { name: "Send to Lumivar: 2 new lines" });
    let answer: () => void = () => {};
    s.agents.onSend = (request) =>
      new Promise((resolve) => (answer = () => resolve({ termId: request.termId, attached: false })));
    fireEvent.click(quick);
    await settle();
    await settle();
    expect(send().textContent).toContain("Sending…");
    answer();
    await settle();
    expect(send().textContent).toBe("Send");
    expect(screen.getByRole("button", { name: "Send to Lumivar: 0 new lines" })).toBeTruthy();
    expect(s.agents.sent).toHaveLength(1);
  });

  it("is unavailable while the chosen agent needs setup", async () => {
    await renderPanel({
      meeting: fakeMeeting("m1"),
      statuses: { claude: wireStatus("claude", { signIn: "signedOut" }) },
    });
    const send = screen.getByRole<HTMLButtonElement>("button", { name: /^Send(?! to Lumivar)/ });
    expect(send.title).toBe("Set up an AI agent first");
    expect(send.disabled).toBe(true);
  });
});

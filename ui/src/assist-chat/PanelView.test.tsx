import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeAgents, wireStatus } from "../lumivar/agents/fake-agents";
import { windowAgents } from "../lumivar/agents/window-agents";
import { FakeWeb } from "../lumivar/browser/fake-browser";
import { FakeTerms } from "../lumivar/terminal/fake-terminal";
import { windowBrowser } from "../lumivar/browser/window-browser";
import { ShellContext } from "../shell/ShellContext";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell, type TestShell } from "../test-shell";
import { chatHarness, type ChatHarness } from "./chat-fakes";
import { PanelView } from "./PanelView";
import type { TranscriptSource } from "./TranscriptTab";
import type { TranscriptLine } from "./types";

const fence = "```";
const boxLabel = "Ask about your screen or conversation, or use the assist shortcut";

function FakeAnswer({ text, speakable }: { text: string; speakable?: boolean }) {
  return <div data-testid={speakable === true ? "speakable-answer" : "answer"}>{text}</div>;
}

function transcriptOf(lines: TranscriptLine[], partials: string[] = []): TranscriptSource {
  return { subscribe: () => () => {}, version: () => 0, lines: () => lines, partials: () => partials };
}

const names = (voice: string) => (voice === "R1" ? "Dana" : undefined);

function renderPanel(
  h: ChatHarness,
  transcript: TranscriptSource = transcriptOf([]),
  modes: unknown[] = [],
  prepare: (t: TestShell) => void = () => {},
) {
  const t = testShell("main", { dev_log: null, warm_user_read_conn: null, db_get_all_custom_modes: modes });
  t.fake.handle("open_summary_window", () => null);
  t.fake.handle("plugin:event|emit", () => null);
  prepare(t);
  render(
    <ShellContext.Provider value={t.shell}>
      <AppStateProvider>
        <PanelView chat={h.chat} transcript={transcript} names={names} Answer={FakeAnswer} />
      </AppStateProvider>
    </ShellContext.Provider>,
  );
  return t;
}

const box = () => screen.getByRole("textbox", { name: boxLabel });
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function type(text: string) {
  fireEvent.change(box(), { target: { value: text } });
  await settle();
}

async function startMeeting(h: ChatHarness) {
  await act(async () => {
    h.chat.setMeeting({ id: "sysaudio_conv_1", resume: false });
    await Promise.resolve();
  });
  await settle();
}

const clipboardWrite = () => vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
let writeText = clipboardWrite();

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  writeText = clipboardWrite();
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
});
afterEach(() => vi.useRealTimers());

describe("sending from the composer", () => {
  it("sends on Enter, streams the answer and offers stop while it runs", async () => {
    const h = chatHarness();
    renderPanel(h);
    await type("When do we ship?");
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    expect(screen.getByText("When do we ship?")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Stop response" })).toBeTruthy();
    await type("And after that?");
    expect(screen.getByRole("button", { name: "Queue message" })).toBeTruthy();

    act(() => h.runtimes.generalRuntime.calls[0]?.stream.end("On Friday."));
    expect((await screen.findByTestId("answer")).textContent).toBe("On Friday.");
    await waitFor(() => expect(screen.getByRole("button", { name: "Send message" })).toBeTruthy());
  });

  it("keeps a new line on Shift+Enter", async () => {
    const h = chatHarness();
    renderPanel(h);
    await type("first line");
    fireEvent.keyDown(box(), { key: "Enter", shiftKey: true });
    await settle();
    expect(h.runtimes.generalRuntime.calls).toHaveLength(0);
  });

  it("stops the running answer", async () => {
    const h = chatHarness();
    renderPanel(h);
    await type("Long answer please");
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Stop response" }));
    await settle();
    expect(h.runtimes.generalRuntime.calls[0]?.options.signal?.aborted).toBe(true);
    expect(screen.getByRole("button", { name: "Send message" })).toBeTruthy();
  });

  it("says why a message over the word limit cannot be sent", async () => {
    const h = chatHarness();
    renderPanel(h);
    await type("word ".repeat(2001));
    const send = screen.getByRole("button", { name: "Send unavailable: message is over 2,000 words" });
    expect((send as HTMLButtonElement).disabled).toBe(true);
    expect(send.getAttribute("title")).toBe("Max word limit is 2,000 words");
    expect(screen.getByRole("status").textContent).toBe("Max word limit is 2,000 words");
  });

  it("does nothing on Enter in an empty box outside a meeting", async () => {
    const h = chatHarness();
    renderPanel(h);
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    expect(h.runtimes.generalRuntime.calls).toHaveLength(0);
    expect(screen.getByRole("heading", { name: "Shortcuts" })).toBeTruthy();
  });

  it("runs Assist on Enter in an empty box during a meeting", async () => {
    const h = chatHarness();
    renderPanel(h);
    await startMeeting(h);
    fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    expect(h.runtimes.liveRuntime?.calls[0]?.options.action).toBe("assist");
    expect(screen.getByText("Assist", { selector: "p" })).toBeTruthy();
  });
});

describe("the quick actions", () => {
  it("offers only Assist outside a meeting and all four during one", async () => {
    const h = chatHarness();
    renderPanel(h);
    const bar = () => screen.getAllByRole("group", { name: "Quick actions" })[0]!;
    expect(
      within(bar())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Assist"]);
    await startMeeting(h);
    fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
    expect(
      within(bar())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Assist", "What should I say?", "Follow-up question", "Recap"]);
  });

  it("are disabled with the queue-full label once three requests are held", async () => {
    const h = chatHarness();
    renderPanel(h);
    await startMeeting(h);
    fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
    fireEvent.click(screen.getByRole("button", { name: "Recap: ready" }));
    await settle();
    expect(screen.getByRole("button", { name: "Recap: generating" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Recap: generating" }));
    await settle();
    expect(screen.getByRole("button", { name: "Recap: generating; 1 queued" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Follow-up question: ready" }));
    await settle();
    const assist = screen.getByRole("button", { name: "Assist unavailable: AI request queue full" });
    expect((assist as HTMLButtonElement).disabled).toBe(true);
    expect(assist.getAttribute("title")).toBe("AI request queue full");
    expect(screen.getByRole("button", { name: "Recap unavailable: AI request queue full" }).textContent).toBe("Recap2");
    await type("one more");
    expect(screen.getByRole("button", { name: "Send unavailable: AI request queue full" })).toBeTruthy();
    expect(h.runtimes.liveRuntime?.calls).toHaveLength(1);
  });
});

describe("a failed answer", () => {
  it("shows the failure with a retry that asks again at the end", async () => {
    const h = chatHarness();
    renderPanel(h);
    await type("Will this work?");
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    act(() => h.runtimes.generalRuntime.calls[0]?.stream.fail(new Error("Response timed out. Please try again.")));
    expect((await screen.findByRole("alert")).textContent).toBe("Response timed out. Please try again.");
    fireEvent.click(screen.getByRole("button", { name: "Retry AI request" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(h.runtimes.generalRuntime.calls).toHaveLength(2);
    expect(screen.getAllByText("Will this work?")).toHaveLength(1);
  });
});

describe("answers meant to be spoken", () => {
  it("are fenced and shown as speakable", async () => {
    const h = chatHarness();
    renderPanel(h);
    fireEvent.click(screen.getByRole("button", { name: "Assist: ready" }));
    await settle();
    act(() => h.runtimes.generalRuntime.calls[0]?.stream.end("I think we are ready."));
    expect((await screen.findByTestId("speakable-answer")).textContent).toBe(
      `${fence}\nI think we are ready.\n${fence}`,
    );
  });
});

describe("copying a message", () => {
  it("copies the question and confirms it", async () => {
    const h = chatHarness();
    renderPanel(h);
    await type("Copy me");
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Copy question" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith("Copy me");
    expect(screen.getByRole("button", { name: "Copied to clipboard" }).textContent).toBe("Copied");
  });
});

describe("the empty chat", () => {
  it("lists the quick actions' shortcuts with their keys or Disabled", () => {
    localStorage.setItem(
      "shortcuts",
      JSON.stringify({
        bindings: {
          assist: { action: "assist", key: "ctrl+alt+a", enabled: true },
          recap: { action: "recap", key: "ctrl+alt+e", enabled: false },
          followup: { action: "followup", key: "", enabled: true },
        },
      }),
    );
    const h = chatHarness();
    renderPanel(h);
    const card = screen.getByRole("region", { name: "Shortcuts" });
    expect(within(card).getByText("Configure your quick-action hotkeys for live meeting assistance")).toBeTruthy();
    const rows = within(card).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual([
      "AssistDraft what to say next (live meeting)CtrlAltA",
      "What to SayGenerate the exact next line to say (live meeting)CtrlAltS",
      "Follow-upSuggest a follow-up question (live meeting)CtrlShiftF",
      "RecapRecap the conversation so far (live meeting)Disabled",
    ]);
  });
});

describe("the mode selector", () => {
  const modes = [
    { id: "custom_1", name: "Sales", prompt: "Sell." },
    { id: "custom_2", name: "Recruiting", prompt: "Hire." },
  ];

  async function openSelector(h: ChatHarness) {
    const t = renderPanel(h, transcriptOf([]), modes);
    await act(() => t.shell.dbUser.set("user-1"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Mode: General" }));
    return t;
  }

  it("moves the highlight with the arrow keys, wrapping, and chooses with Enter", async () => {
    const h = chatHarness();
    await openSelector(h);
    const search = screen.getByRole("searchbox", { name: "Search modes…" });
    expect(screen.getByRole("group", { name: "All modes · 3" })).toBeTruthy();
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "Enter" });
    await settle();
    expect(localStorage.getItem("selected_meeting_mode")).toBe("general");
    expect(JSON.parse(localStorage.getItem("bv:mode-recents") ?? "[]")).toEqual(["general"]);

    fireEvent.click(screen.getByRole("button", { name: "Mode: General" }));
    const again = screen.getByRole("searchbox", { name: "Search modes…" });
    fireEvent.change(again, { target: { value: "rec" } });
    fireEvent.keyDown(again, { key: "ArrowDown" });
    fireEvent.keyDown(again, { key: "Enter" });
    await settle();
    expect(localStorage.getItem("selected_meeting_mode")).toBe("custom_2");
    expect(screen.getByRole("button", { name: "Mode: Recruiting" })).toBeTruthy();
    expect(JSON.parse(localStorage.getItem("bv:mode-recents") ?? "[]")).toEqual(["custom_2", "general"]);
  });

  it("pins a mode to the top and closes on Escape", async () => {
    const h = chatHarness();
    await openSelector(h);
    fireEvent.click(screen.getByRole("button", { name: "Pin to top: Sales" }));
    await settle();
    expect(JSON.parse(localStorage.getItem("bv:mode-pins") ?? "[]")).toEqual(["custom_1"]);
    const pinned = screen.getByRole("group", { name: "Pinned" });
    expect(within(pinned).getByRole("button", { name: "Sales" })).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("searchbox", { name: "Search modes…" }), { key: "Escape" });
    expect(screen.queryByRole("searchbox")).toBeNull();
  });

  it("opens the modes manager in the summary window", async () => {
    const h = chatHarness();
    const t = await openSelector(h);
    fireEvent.click(screen.getByRole("button", { name: "Add new Mode" }));
    await settle();
    expect(localStorage.getItem("open-new-mode-on-mount")).toBe("1");
    expect(t.fake.invokesOf("open_summary_window")[0]?.args).toEqual({ force: true });
    expect(t.fake.invokesOf("plugin:event|emit").some((i) => i.args.event === "open-new-mode")).toBe(true);
  });
});

describe("the transcript tab", () => {
  const lines: TranscriptLine[] = [
    { id: "a", text: "[Mic] Shall we start with the roadmap?", timestamp: 1000 },
    { id: "b", text: "[R1] Yes, the beta", timestamp: 2000 },
    { id: "c", text: "[R1] ships on Friday.", timestamp: 2500 },
    { id: "r", text: "[--- Resumed at 2024-05-01T10:00:00.000Z ---]", timestamp: 3000, isResumeDivider: true },
    { id: "d", text: "[R2] Welcome back.", timestamp: 4000 },
  ];

  it("shows the grouped lines, the divider and the open partials, and copies them all", async () => {
    const h = chatHarness();
    renderPanel(h, transcriptOf(lines, ["[Mic] Great, then"]));
    await startMeeting(h);
    expect(screen.getByRole("tab", { name: "Transcript" }).getAttribute("aria-selected")).toBe("true");
    const rows = within(screen.getByRole("list", { name: "Transcript" })).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent?.replace(/\d{1,2}:\d{2}( [AP]M)?/, "<time>"))).toEqual([
      "MicYouShall we start with the roadmap?",
      "R1DanaYes, the beta ships on Friday.",
      "Session resumed <time>",
      "R2Speaker 2Welcome back.",
      "MicYouGreat, then",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Copy all transcriptions" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith(
      "Me: Shall we start with the roadmap?\nDana: Yes, the beta\nDana: ships on Friday.\nSpeaker 2: Welcome back.",
    );
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
  });

  it("shows an insight card under a bubble and closes it", async () => {
    const h = chatHarness();
    renderPanel(h, transcriptOf(lines));
    await startMeeting(h);
    fireEvent.click(screen.getAllByRole("button", { name: "Get AI insight" })[1]!);
    await settle();
    expect(h.runtimes.liveRuntime?.calls[0]?.prompt).toContain("Clicked bubble: [R1] Yes, the beta ships on Friday.");
    act(() => h.runtimes.liveRuntime?.calls[0]?.stream.end("Friday is confirmed."));
    expect((await screen.findByTestId("answer")).textContent).toBe("Friday is confirmed.");
    fireEvent.click(screen.getByRole("button", { name: "Close insight" }));
    expect(screen.queryByTestId("answer")).toBeNull();
  });

  it("says when there is nothing yet", async () => {
    const h = chatHarness();
    renderPanel(h);
    await startMeeting(h);
    expect(screen.getByText("No Transcription yet")).toBeTruthy();
  });
});

describe("the Lumivar tab", () => {
  const tabNames = () =>
    screen.queryAllByRole("tab", { name: /^(Chat|Transcript|Lumivar)$/ }).map((t) => t.textContent);
  const switchLumivar = (value: string, how: "here" | "elsewhere") => {
    localStorage.setItem("lumivar_enabled", value);
    act(() => {
      window.dispatchEvent(
        how === "here"
          ? new CustomEvent("brisvale:lumivar-enabled", { detail: value !== "false" })
          : new StorageEvent("storage", { key: "lumivar_enabled", newValue: value }),
      );
    });
  };

  it("is shown while Lumivar is on and holds the file browser", () => {
    const h = chatHarness();
    renderPanel(h);
    expect(tabNames()).toEqual(["Chat", "Lumivar"]);
    fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
    const sections = screen.getByRole("tablist", { name: "Lumivar sections" });
    expect(within(sections).getByRole("tab", { name: "Files" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("button", { name: "Back (Alt+Left)" })).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: boxLabel })).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
    expect(box()).toBeTruthy();
  });

  it("stays open when a meeting starts, and leaves for the chat when a request starts or at sign-out", async () => {
    const h = chatHarness();
    const t = renderPanel(h);
    fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
    await startMeeting(h);
    expect(tabNames()).toEqual(["Chat", "Transcript", "Lumivar"]);
    expect(screen.getByRole("tab", { name: "Lumivar" }).getAttribute("aria-selected")).toBe("true");
    act(() => {
      window.dispatchEvent(new CustomEvent("assist:reveal-chat"));
    });
    expect(screen.getByRole("tab", { name: "Transcript" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
    act(() => t.fake.sendEvent("auth:logged_out"));
    expect(screen.getByRole("tab", { name: "Lumivar" }).getAttribute("aria-selected")).toBe("false");
  });

  it("opens on its terminal section for a send, there showing the agent's setup", async () => {
    const h = chatHarness();
    const t = renderPanel(h);
    const agents = new FakeAgents(new FakeTerms(t.fake));
    agents.statuses.claude = wireStatus("claude", { signIn: "signedOut" });
    act(() => windowAgents(t.shell).send());
    await settle();
    await settle();
    expect(screen.getByRole("heading", { name: "Claude Code isn't ready yet" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Lumivar" }).getAttribute("aria-selected")).toBe("true");
    const sections = screen.getByRole("tablist", { name: "Lumivar sections" });
    expect(within(sections).getByRole("tab", { name: "Terminal" }).getAttribute("aria-selected")).toBe("true");
  });

  it("goes away when Lumivar is switched off, here or in another window, and comes back closed", () => {
    const h = chatHarness();
    renderPanel(h);
    fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
    switchLumivar("false", "here");
    expect(tabNames()).toEqual([]);
    expect(box()).toBeTruthy();
    switchLumivar("true", "elsewhere");
    expect(tabNames()).toEqual(["Chat", "Lumivar"]);
    expect(screen.getByRole("tab", { name: "Chat" }).getAttribute("aria-selected")).toBe("true");
    switchLumivar("false", "elsewhere");
    expect(tabNames()).toEqual([]);
  });

  describe("left while the browser's page shows", () => {
    // The page area measures as a real box, everything else as an empty one.
    function measurePageArea() {
      vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
        const area = this.classList.contains("bv-web__page")
          ? { left: 8, top: 120, width: 480, height: 360 }
          : { left: 0, top: 0, width: 0, height: 0 };
        return {
          ...area,
          x: area.left,
          y: area.top,
          right: area.left + area.width,
          bottom: area.top + area.height,
        } as DOMRect;
      });
    }
    afterEach(() => vi.restoreAllMocks());

    // The Lumivar tab open on the browser section, its page shown over the panel; later
    // answers to web_set_visible wait for `answer()` (or fail with `refusal`).
    async function showPage(refusal?: string) {
      measurePageArea();
      let web: FakeWeb | undefined;
      const timers: (() => void)[] = [];
      const t = renderPanel(chatHarness(), transcriptOf([]), [], (shell) => {
        web = new FakeWeb(shell.fake).add({ id: "a" });
        windowBrowser(shell.shell, {
          setTimer: (run) => timers.push(run),
          clearTimer: () => {},
        });
      });
      const pages = web!;
      fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
      fireEvent.click(screen.getByRole("tab", { name: "Browser" }));
      await settle();
      await settle();
      act(() => {
        for (const run of timers.splice(0)) run();
      });
      await settle();
      expect(pages.visibility()).toEqual([false, true]);
      const pending: (() => void)[] = [];
      pages.fake.handle(
        "web_set_visible",
        () =>
          new Promise<null>((resolve, reject) =>
            pending.push(() => (refusal === undefined ? resolve(null) : reject(refusal))),
          ),
      );
      const answer = async () => {
        act(() => {
          for (const run of pending.splice(0)) run();
        });
        await settle();
      };
      return { t, web: pages, answer };
    }

    const browserShown = () => screen.queryByRole("tablist", { name: "Browser tabs" }) !== null;
    const selectedTab = () => screen.getByRole("tab", { selected: true, name: /^(Chat|Transcript|Lumivar)$/ });

    it.each<[string, (t: TestShell) => void, string[]]>([
      ["choosing the Chat tab", () => fireEvent.click(screen.getByRole("tab", { name: "Chat" })), ["Chat", "Lumivar"]],
      ["a request starting", () => window.dispatchEvent(new CustomEvent("assist:reveal-chat")), ["Chat", "Lumivar"]],
      ["signing out", (t) => t.fake.sendEvent("auth:logged_out"), ["Chat", "Lumivar"]],
      ["switching Lumivar off", () => switchLumivar("false", "here"), []],
    ])("by %s hides the page first and shows the chat once the back end answered", async (_, leave, after) => {
      const s = await showPage();
      act(() => leave(s.t));
      await settle();
      expect(s.web.visibility()).toEqual([false, true, false]);
      expect(browserShown()).toBe(true);
      expect(selectedTab().textContent).toBe("Lumivar");
      await s.answer();
      expect(browserShown()).toBe(false);
      expect(box()).toBeTruthy();
      expect(tabNames()).toEqual(after);
      expect(s.web.visibility()).toEqual([false, true, false]);
    });

    it("still switches when hiding the page failed", async () => {
      const s = await showPage("webview gone");
      fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
      await settle();
      await s.answer();
      expect(browserShown()).toBe(false);
      expect(selectedTab().textContent).toBe("Chat");
    });

    it("stays, with the page shown again, when chosen again while the page is being hidden", async () => {
      const s = await showPage();
      fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
      await settle();
      fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
      await settle();
      await s.answer();
      expect(browserShown()).toBe(true);
      expect(selectedTab().textContent).toBe("Lumivar");
      expect(s.web.visibility()).toEqual([false, true, false, true]);
    });

    it("goes to the section chosen inside it without showing the page again", async () => {
      const s = await showPage();
      fireEvent.click(screen.getByRole("tab", { name: "Files" }));
      await settle();
      fireEvent.click(screen.getByRole("tab", { name: "Chat" }));
      await settle();
      await s.answer();
      expect(browserShown()).toBe(false);
      expect(selectedTab().textContent).toBe("Chat");
      expect(s.web.visibility()).toEqual([false, true, false]);
    });
  });
});

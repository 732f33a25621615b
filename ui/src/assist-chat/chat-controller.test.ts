import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chatHarness as setup, type ChatHarness as Harness } from "./chat-fakes";
import { quickAction } from "./quick-actions";

const fence = "```";

const flush = () => vi.advanceTimersByTimeAsync(0);
const contents = (h: Harness) => h.chat.view().messages.map((m) => `${m.role}: ${m.content}`);

async function ask(h: Harness, text: string) {
  h.chat.setInput(text);
  const sent = h.chat.sendTyped();
  await flush();
  return sent;
}

async function startMeeting(h: Harness, id = "sysaudio_conv_1", resume = false) {
  h.chat.setMeeting({ id, resume });
  await flush();
}

// A quick action or question in a meeting: the settle wait ends at once on confirmed silence.
async function inMeeting(run: () => boolean) {
  const sent = run();
  await vi.advanceTimersByTimeAsync(0);
  return sent;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe("a typed question outside a meeting", () => {
  it("is answered by the general runtime and shown as it streams", async () => {
    const h = setup();
    expect(await ask(h, "  What is the plan?  ")).toBe(true);
    const call = h.runtimes.generalRuntime.last;
    expect(call.prompt).toBe("What is the plan?");
    expect(call.options).toMatchObject({ action: null, recentWords: null, accountName: "Dana", images: [] });
    expect(call.userMessageId).toBe("user-1000000-1");
    expect(h.chat.view()).toMatchObject({ busy: true, input: "", tab: "chat" });
    expect(h.events).toContainEqual(["assist:reveal-chat", undefined]);
    expect(h.answers.runs[0]?.question.chatContext).toEqual({
      mode: "general",
      unifiedMeetingContext: false,
      isOperationChat: true,
      action: null,
      conversationId: null,
    });

    call.options.onStep?.({ tool: "search" });
    call.stream.push("We ship ");
    await flush();
    expect(h.chat.steps("assistant-1000000-1")).toEqual([{ tool: "search" }]);
    expect(contents(h)).toEqual(["user: What is the plan?", "assistant: We ship"]);
    expect(h.chat.view().streaming).toBe(true);

    call.stream.end("on Friday. ");
    await flush();
    expect(contents(h)).toEqual(["user: What is the plan?", "assistant: We ship on Friday."]);
    expect(h.chat.view().messages[1]?.id).toBe("assistant-1000000-1");
    expect(h.chat.view()).toMatchObject({ busy: false, streaming: false });
    expect(h.runtimes.generalRuntime.recorded).toEqual([["We ship on Friday.", "assistant-1000000-1"]]);
    expect(h.runtimes.generalRuntime.messages.at(-1)?.map((m) => m.content)).toEqual([
      "What is the plan?",
      "We ship on Friday.",
    ]);
  });

  it("keeps the chat in session storage a moment after each change", async () => {
    const h = setup();
    h.chat.setInput("draft");
    await vi.advanceTimersByTimeAsync(200);
    expect(h.session.data.has("operation-chat:general")).toBe(false);
    await vi.advanceTimersByTimeAsync(50);
    expect(JSON.parse(h.session.data.get("operation-chat:general") ?? "{}")).toEqual({
      chatMessages: [],
      chatInput: "draft",
      chatError: null,
    });
  });

  it.each([
    ["an empty box", "   "],
    ["more than 2,000 words", "word ".repeat(2001)],
  ])("is not sent with %s", async (_name, text) => {
    const h = setup();
    expect(await ask(h, text)).toBe(false);
    expect(h.runtimes.generalRuntime.calls).toHaveLength(0);
    expect(h.chat.view().input).toBe(text);
  });

  it("waits for the general chat to be restored and runs then", async () => {
    const h = setup({ start: false });
    h.session.setItem(
      "operation-chat:general",
      JSON.stringify({ chatMessages: [{ id: "user-1-1", role: "user", content: "earlier", timestamp: 1 }] }),
    );
    expect(await ask(h, "Still there?")).toBe(true);
    expect(h.runtimes.generalRuntime.calls).toHaveLength(0);
    h.chat.start();
    await flush();
    expect(h.runtimes.generalRuntime.last.prompt).toBe("Still there?");
    expect(contents(h)).toEqual(["user: earlier", "user: Still there?"]);
  });

  it("shows the runtime's refusal as a failed answer", async () => {
    const h = setup();
    h.runtimes.generalError = new Error("Please sign in to use chat");
    await ask(h, "Hello?");
    expect(h.chat.view().messages[1]).toMatchObject({
      content: "Please sign in to use chat",
      error: true,
      retryable: true,
    });
  });
});

describe("the request queue", () => {
  it("runs requests one at a time and refuses a fourth", async () => {
    const h = setup();
    await ask(h, "one");
    await ask(h, "two");
    await ask(h, "three");
    expect(h.chat.view().queue.full).toBe(true);
    expect(await ask(h, "four")).toBe(false);
    expect(h.chat.view().input).toBe("four");
    expect(h.chat.quickAction("assist")).toBe(false);
    expect(h.runtimes.generalRuntime.calls.map((c) => c.prompt)).toEqual(["one"]);

    h.runtimes.generalRuntime.last.stream.end("first answer");
    await flush();
    expect(h.runtimes.generalRuntime.calls.map((c) => c.prompt)).toEqual(["one", "two"]);
    expect(h.chat.view().queue.full).toBe(false);
  });
});

describe("stopping an answer", () => {
  it("aborts the request and the runtime, drops the queue and ignores late pieces", async () => {
    const h = setup();
    await ask(h, "one");
    await ask(h, "two");
    const first = h.runtimes.generalRuntime.last;
    first.stream.push("partial");
    await flush();
    h.chat.stop();
    await flush();
    expect(first.options.signal?.aborted).toBe(true);
    expect(h.runtimes.generalRuntime.aborts).toBe(1);
    expect(h.chat.view()).toMatchObject({ busy: false, queue: { active: undefined, pending: [] } });
    expect(contents(h)).toEqual(["user: one", "assistant: partial"]);
    expect(h.runtimes.generalRuntime.calls).toHaveLength(1);

    await ask(h, "three");
    expect(h.runtimes.generalRuntime.calls.map((c) => c.prompt)).toEqual(["one", "three"]);
  });
});

describe("a failed answer", () => {
  it("becomes a retryable error, and a retry replaces the failed pair with a new one at the end", async () => {
    const h = setup();
    await ask(h, "Will it fail?");
    h.runtimes.generalRuntime.last.stream.fail(new Error("Response timed out. Please try again."));
    await flush();
    await ask(h, "Another question");
    h.runtimes.generalRuntime.last.stream.end("Fine.");
    await flush();
    const failed = h.chat.view().messages[1];
    expect(failed).toMatchObject({
      role: "assistant",
      content: "Response timed out. Please try again.",
      error: true,
      retryable: true,
      retryPayload: { prompt: "Will it fail?", displayText: "Will it fail?", useScreen: false },
    });
    expect(h.answers.reports).toEqual([["Response timed out. Please try again.", "typed", false]]);

    vi.setSystemTime(2_000_000);
    expect(h.chat.retry(failed?.id ?? "")).toBe(true);
    await flush();
    expect(contents(h)).toEqual(["user: Another question", "assistant: Fine.", "user: Will it fail?"]);
    expect(h.runtimes.generalRuntime.last.prompt).toBe("Will it fail?");
  });

  it("cannot be retried while the queue is full", async () => {
    const h = setup();
    await ask(h, "fails");
    h.runtimes.generalRuntime.last.stream.fail(new Error("boom"));
    await flush();
    const failedId = h.chat.view().messages[1]?.id ?? "";
    for (const q of ["a", "b", "c"]) await ask(h, q);
    expect(h.chat.retry(failedId)).toBe(false);
    expect(h.chat.view().messages.some((m) => m.id === failedId)).toBe(true);
  });

  it("turns an empty answer into an error", async () => {
    const h = setup();
    await ask(h, "Anything?");
    h.runtimes.generalRuntime.last.stream.end("   ");
    await flush();
    expect(h.chat.view().messages[1]).toMatchObject({
      content: "Something went wrong. Please try again.",
      error: true,
    });
  });

  it("resets the panel with a notice when the request breaks outside its own handling", async () => {
    let broken = true;
    const h = setup({
      deps: {
        windowEvent: (name) => {
          if (name === "assist:reveal-chat" && broken) {
            broken = false;
            throw new Error("listener failed");
          }
        },
      },
    });
    await ask(h, "Hello?");
    expect(h.notices).toEqual(["error: AI request failed / The AI request could not be completed. Please try again."]);
    expect(h.chat.view()).toMatchObject({
      busy: false,
      queue: { active: undefined },
      chatError: "The AI request could not be completed. Please try again.",
    });
    expect(await ask(h, "Again?")).toBe(true);
    expect(h.chat.view().chatError).toBeNull();
    expect(h.runtimes.generalRuntime.last.prompt).toBe("Again?");
  });
});

describe("the screen", () => {
  it("is captured and sent when the toggle is on", async () => {
    const h = setup();
    h.handlers.set("capture_to_base64", () => "AAAA");
    h.chat.toggleUseScreen();
    expect(h.settings.get("use_screen_on_send")).toBe("true");
    await ask(h, "What is on screen?");
    await flush();
    expect(h.runtimes.generalRuntime.last.options.images).toEqual(["AAAA"]);
    expect(h.chat.screenshot("user-1000000-1")).toBe("AAAA");
  });

  it("is abandoned after 6 s and the question goes out without it", async () => {
    const h = setup();
    h.handlers.set("capture_to_base64", () => new Promise((resolve) => setTimeout(() => resolve("late"), 6500)));
    h.chat.toggleUseScreen();
    await ask(h, "Slow screen?");
    await vi.advanceTimersByTimeAsync(5999);
    expect(h.runtimes.generalRuntime.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.runtimes.generalRuntime.last.options.images).toEqual([]);
    expect(h.notices).toEqual([
      "warning: Answered without the screen / Screen capture took too long; sent without the screen.",
    ]);
  });

  it("is not captured while the development switch turns it off", async () => {
    const h = setup();
    h.handlers.set("dev_e2e_screen_off", () => true);
    h.chat.toggleUseScreen();
    await ask(h, "Screen?");
    await flush();
    expect(h.invokes.some((i) => i.cmd === "capture_to_base64")).toBe(false);
    expect(h.runtimes.generalRuntime.last.options.images).toEqual([]);
  });
});

describe("quick actions", () => {
  it("outside a meeting runs only Assist, with its action and a general context", async () => {
    const h = setup();
    expect(h.chat.quickAction("what-to-say")).toBe(false);
    expect(h.chat.quickAction("assist")).toBe(true);
    await flush();
    expect(h.runtimes.generalRuntime.last.prompt).toBe(quickAction("assist").prompt);
    expect(h.runtimes.generalRuntime.last.options.action).toBe("assist");
    expect(h.answers.runs[0]?.question.chatContext).toMatchObject({ mode: "general", action: "assist" });
    expect(contents(h)).toEqual(["user: Assist"]);
  });

  it("does nothing on Enter in an empty box outside a meeting", async () => {
    const h = setup();
    expect(h.chat.enter()).toBe(false);
    await flush();
    expect(h.chat.view().messages).toEqual([]);
  });

  it("are dropped during a meeting until its chat is restored", async () => {
    const h = setup();
    let answer: (value: unknown) => void = () => {};
    h.handlers.set("db_get_meeting_chat_messages", () => new Promise((resolve) => (answer = resolve)));
    await startMeeting(h);
    expect(h.chat.quickAction("recap")).toBe(false);
    answer([{ id: "user-5-1", role: "user", content: "Recap", timestamp: 5, actionId: "recap" }]);
    await flush();
    expect(h.devLines).toContain("[Chat] Resume hydration restored 1 meeting_assist messages from DB");
    expect(h.chat.quickAction("recap")).toBe(true);
  });
});

describe("asking during a meeting", () => {
  const lines = [
    { id: "a", text: "[Mic] so what I want", timestamp: 990_000 },
    { id: "b", text: "[R1] Any questions?", timestamp: 995_000 },
    { id: "c", text: "[Mic] is the date", timestamp: 998_000 },
  ];

  it("hands a quick action to the live runtime with the meeting's context", async () => {
    const h = setup();
    await startMeeting(h, "sysaudio_conv_1");
    h.meeting.lines = lines;
    h.meeting.partials = ["[R1] and another"];
    h.chat.toggleUseScreen();
    expect(await inMeeting(() => h.chat.quickAction("followup"))).toBe(true);
    const live = h.runtimes.liveRuntime;
    expect(live?.last.options).toMatchObject({
      action: "followup",
      recentWords: "so what I want is the date",
      images: [],
      userProfile: { role: "PM" },
    });
    expect(live?.last.partialLines).toEqual(["[R1] and another"]);
    expect(h.invokes.some((i) => i.cmd === "capture_to_base64")).toBe(false);
    expect(h.answers.runs[0]?.question.chatContext).toEqual({
      mode: "live_meeting",
      unifiedMeetingContext: true,
      isOperationChat: true,
      action: "followup",
      conversationId: "sysaudio_conv_1",
    });
    expect(h.devLines).toContain("[Latency] stt_grace action=followup outcome=confirmed_silent ms=0");
    expect(h.devLines.some((l) => l.startsWith("[Latency] click_to_dispatch action=followup meeting=true ms="))).toBe(
      true,
    );

    live?.last.stream.end("You can ask:\n- When?");
    await flush();
    expect(h.events).toContainEqual(["meeting-activity", "ai-response-operationchat"]);
  });

  it("starts the next quick action's recent words after the previous answer", async () => {
    const h = setup();
    await startMeeting(h);
    h.meeting.lines = lines;
    await inMeeting(() => h.chat.quickAction("recap", 996_000));
    h.runtimes.liveRuntime?.last.stream.end("Recap.");
    await flush();
    await inMeeting(() => h.chat.quickAction("assist", 999_000));
    expect(h.runtimes.liveRuntime?.last.options.recentWords).toBe("is the date");
  });

  it("sends no recent words with a typed question", async () => {
    const h = setup();
    await startMeeting(h);
    h.meeting.lines = lines;
    h.chat.setInput("When do we ship?");
    await inMeeting(() => h.chat.sendTyped());
    expect(h.runtimes.liveRuntime?.last.options).toMatchObject({ recentWords: null, action: null });
  });

  it("runs Assist on Enter in an empty box", async () => {
    const h = setup();
    await startMeeting(h);
    expect(await inMeeting(() => h.chat.enter())).toBe(true);
    expect(h.runtimes.liveRuntime?.last.options.action).toBe("assist");
    expect(contents(h)).toEqual(["user: Assist"]);
  });

  it("waits for a partial line to settle before sending", async () => {
    const h = setup();
    await startMeeting(h);
    h.meeting.settle = { finals: 2, partial: "[R1] and so", lastPartialAt: Date.now(), readiness: "speech_active" };
    h.chat.quickAction("assist");
    await vi.advanceTimersByTimeAsync(80);
    expect(h.runtimes.liveRuntime?.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(40);
    expect(h.runtimes.liveRuntime?.calls).toHaveLength(1);
    expect(h.devLines).toContain("[Latency] stt_grace action=assist outcome=max_wait ms=120");
  });

  it("reduces a What-to-say answer to the words to say", async () => {
    const h = setup();
    await startMeeting(h);
    await inMeeting(() => h.chat.quickAction("what-to-say"));
    h.runtimes.liveRuntime?.last.stream.end(`Say:\n${fence}\nHello everyone.\n${fence}\nIt is friendly.`);
    await flush();
    expect(h.chat.view().messages[1]?.content).toBe(`Say:\n${fence}\nHello everyone.\n${fence}`);
    expect(h.runtimes.liveRuntime?.recorded[0]?.[0]).toBe(`Say:\n${fence}\nHello everyone.\n${fence}`);
  });

  it("fails with a retryable error when the meeting runtime is not ready", async () => {
    const h = setup();
    h.runtimes.withholdLive = true;
    await startMeeting(h);
    await inMeeting(() => h.chat.quickAction("recap"));
    expect(h.chat.view().messages[1]).toMatchObject({ content: "Meeting assistant is not ready", error: true });
    expect(h.answers.reports).toEqual([["Meeting assistant is not ready", "recap", true]]);
  });

  it("gives the live runtime the transcript without resume markers, only when it changed", async () => {
    const h = setup();
    await startMeeting(h);
    h.meeting.lines = [
      { id: "r", text: "[--- Resumed at 2024-01-01T00:00:00.000Z ---]", timestamp: 1, isResumeDivider: true },
      ...lines,
    ];
    h.chat.transcriptChanged();
    h.chat.transcriptChanged();
    h.meeting.lines = [...h.meeting.lines.slice(0, 3), { ...lines[2]!, text: "[Mic] is the launch date" }];
    h.chat.transcriptChanged();
    const synced = h.runtimes.liveRuntime?.transcripts ?? [];
    expect(synced.map((t) => t.map((l) => l.id).join())).toEqual(["a,b,c", "a,b,c"]);
    expect(synced[1]?.[2]?.text).toBe("[Mic] is the launch date");
  });
});

describe("meeting sessions", () => {
  it("puts the general chat aside without its unanswered question and starts the meeting chat empty", async () => {
    const h = setup();
    await ask(h, "answered");
    h.runtimes.generalRuntime.last.stream.end("yes");
    await flush();
    await ask(h, "left open");
    await startMeeting(h, "sysaudio_conv_7", true);
    expect(h.session.data.get("operation-chat:active-session-id")).toBe("sysaudio_conv_7");
    const general = JSON.parse(h.session.data.get("operation-chat:general") ?? "{}") as {
      chatMessages: { content: string }[];
    };
    expect(general.chatMessages.map((m) => m.content)).toEqual(["answered", "yes"]);
    expect(h.runtimes.calls).toEqual(
      expect.arrayContaining(["setGeneralActive false", "setLive sysaudio_conv_7 true"]),
    );
    expect(h.invokes.find((i) => i.cmd === "db_get_meeting_chat_messages")?.args).toEqual({
      conversationId: "sysaudio_conv_7",
    });
    expect(h.chat.view()).toMatchObject({ messages: [], meetingRunning: true, tab: "transcript", busy: false });
  });

  it("restores the meeting chat from session storage before the database", async () => {
    const h = setup();
    h.session.setItem(
      "operation-chat:sysaudio_conv_1",
      JSON.stringify({
        chatMessages: [{ id: "user-1-1", role: "user", content: "kept", timestamp: 1 }],
        useScreenOnSend: true,
      }),
    );
    await startMeeting(h);
    expect(contents(h)).toEqual(["user: kept"]);
    expect(h.chat.view().useScreen).toBe(true);
    expect(h.invokes.some((i) => i.cmd === "db_get_meeting_chat_messages")).toBe(false);
  });

  it("starts empty when the database cannot be read", async () => {
    const h = setup();
    h.handlers.set("db_get_meeting_chat_messages", () => {
      throw new Error("db locked");
    });
    await startMeeting(h);
    expect(h.warnings).toContain("[Chat] Resume hydration failed:");
    expect(h.chat.view()).toMatchObject({ messages: [], restored: true });
  });

  it("saves the meeting chat a second after it changes, with the screenshots' ids", async () => {
    const h = setup();
    h.handlers.set("capture_to_base64", () => "IMG");
    await startMeeting(h);
    h.chat.toggleUseScreen();
    await inMeeting(() => h.chat.quickAction("assist"));
    await flush();
    h.runtimes.liveRuntime?.last.stream.end("Answer.");
    await flush();
    await vi.advanceTimersByTimeAsync(999);
    expect(h.invokes.some((i) => i.cmd === "db_save_meeting_chat_messages")).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const saves = h.invokes.filter((i) => i.cmd === "db_save_meeting_chat_messages");
    expect(saves).toHaveLength(1);
    // The session's start raised the request generation to 2.
    expect(saves[0]?.args).toMatchObject({
      conversationId: "sysaudio_conv_1",
      title: null,
      hadScreenshotIds: ["user-1000000-2"],
      messages: [
        { id: "user-1000000-2", role: "user", content: "Assist", actionId: "assist" },
        { id: "assistant-1000000-2", role: "assistant", content: "Answer.", actionId: "assist" },
      ],
    });
    expect(JSON.parse(h.session.data.get("operation-chat:sysaudio_conv_1") ?? "{}")).toMatchObject({
      useScreenOnSend: true,
    });
  });

  it("saves once more on leaving, removes the session's keys and brings the general chat back", async () => {
    const h = setup();
    await ask(h, "before");
    h.runtimes.generalRuntime.last.stream.end("general answer");
    await flush();
    await startMeeting(h);
    await inMeeting(() => h.chat.quickAction("recap"));
    h.runtimes.liveRuntime?.last.stream.end("Recap.");
    await flush();
    h.chat.setMeeting(null);
    await flush();
    const saves = h.invokes.filter((i) => i.cmd === "db_save_meeting_chat_messages");
    expect(saves).toHaveLength(1);
    expect(h.session.data.has("operation-chat:sysaudio_conv_1")).toBe(false);
    expect(h.session.data.has("operation-chat:active-session-id")).toBe(false);
    expect(contents(h)).toEqual(["user: before", "assistant: general answer"]);
    expect(h.chat.view()).toMatchObject({ meetingRunning: false, tab: "chat", transcriptTab: true });
    await vi.advanceTimersByTimeAsync(600);
    expect(h.chat.view().transcriptTab).toBe(false);
    expect(h.runtimes.calls.slice(-2)).toEqual(["setLive null", "setGeneralActive true [before|general answer]"]);
  });

  it("drops the running request when a session starts", async () => {
    const h = setup();
    await ask(h, "running");
    const call = h.runtimes.generalRuntime.last;
    await startMeeting(h);
    expect(call.options.signal?.aborted).toBe(true);
    expect(h.chat.view()).toMatchObject({ busy: false, messages: [] });
  });
});

describe("clearing the general chat", () => {
  it("empties the chat, forgets its snapshot and resets the runtime", async () => {
    const h = setup();
    await ask(h, "to forget");
    await vi.advanceTimersByTimeAsync(250);
    h.chat.clearGeneral();
    expect(h.chat.view()).toMatchObject({ messages: [], busy: false });
    expect(h.session.data.has("operation-chat:general")).toBe(false);
    expect(h.runtimes.calls).toContain("resetGeneral");
  });

  it("keeps the meeting chat during a meeting", async () => {
    const h = setup();
    await startMeeting(h);
    await inMeeting(() => h.chat.quickAction("recap"));
    h.chat.clearGeneral();
    expect(contents(h)).toEqual(["user: Recap"]);
    expect(h.chat.view().busy).toBe(true);
  });
});

describe("insights on transcript bubbles", () => {
  it("asks the live runtime during a meeting and records the answer", async () => {
    const h = setup();
    await startMeeting(h);
    h.chat.askInsight({ rowId: "line-9", text: "[R1] Ship it 🚀 Friday", before: [] });
    const live = h.runtimes.liveRuntime;
    expect(live?.last.prompt).toContain("Clicked bubble: [R1] Ship it Friday");
    expect(live?.last.userMessageId).toBe("bubble-question.uuid-1");
    live?.last.stream.end(" Friday works. ");
    await flush();
    expect(h.chat.view().insight).toEqual({
      rowId: "line-9",
      insightId: "uuid-1",
      text: "Friday works.",
      status: "done",
    });
    expect(live?.recorded).toEqual([["Friday works.", "bubble-answer.uuid-1"]]);
  });

  it("asks the chat stream outside a meeting with the earlier lines", () => {
    const h = setup();
    h.chat.askInsight({ rowId: "x", text: "[R1] Ship Friday", before: ["[Mic] When?"] });
    const asked = h.answers.asks[0];
    expect(asked?.chatContext).toMatchObject({ mode: "live_meeting", isOperationChat: true, conversationId: null });
    expect(asked?.chatContext?.transcript).toContain("[1] [Mic] When?");
    expect(asked?.userMessage).toContain("Just the answer.");
  });

  it("shows a failure in the card", async () => {
    const h = setup();
    h.chat.askInsight({ rowId: "x", text: "line", before: [] });
    h.answers.asks[0]?.stream.fail(new Error("network"));
    await flush();
    expect(h.chat.view().insight).toMatchObject({ text: "Something went wrong.", status: "failed" });
  });

  it("aborts a running insight when another starts or the card closes", () => {
    const h = setup();
    h.chat.askInsight({ rowId: "x", text: "first", before: [] });
    h.chat.askInsight({ rowId: "y", text: "second", before: [] });
    expect(h.answers.asks[0]?.signal?.aborted).toBe(true);
    h.chat.closeInsight();
    expect(h.answers.asks[1]?.signal?.aborted).toBe(true);
    expect(h.chat.view().insight).toBeNull();
  });
});

describe("the mode", () => {
  it("is handed to the runtimes only when it changes", () => {
    const h = setup();
    h.chat.setMode("custom_1", "Sell.");
    h.chat.setMode("custom_1", "Sell.");
    h.chat.setMode("general", "");
    expect(h.runtimes.calls.filter((c) => c.startsWith("setMode"))).toEqual([
      "setMode custom_1 Sell.",
      "setMode general ",
    ]);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import type { AskView } from "./controller";
import { createAskMe } from "./controller";
import { fakeDeps, stepScript, textReply, toolReply } from "./fake-deps";
import type { FakeDeps } from "./fake-deps";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const clock = () => ({ now: Date.UTC(2025, 2, 14, 9, 30), timeZone: "UTC" });

function panel(fake: FakeDeps) {
  const views: AskView[] = [];
  const askMe = createAskMe({ answer: fake.deps, onChange: (v) => views.push(v), clock });
  const idle = () => vi.waitFor(() => expect(askMe.view().busy).toBe(false));
  return { askMe, views, idle };
}

// A step that waits until the test answers it.
function heldSteps(fake: FakeDeps) {
  const held: Array<(reply: unknown) => void> = [];
  fake.handle("agent_step", () => new Promise((resolve) => held.push(resolve)));
  fake.handle("cancel_agent_step", () => null);
  return held;
}

describe("the answer panel's state", () => {
  it("opens on a question, shows progress, then the answer without its sources line and the meetings", async () => {
    const fake = fakeDeps({
      agent_step: stepScript(
        toolReply(["search_meetings", { query: "budget" }]),
        textReply("**Budget review** settled it.\n\nSources: Budget review"),
      ),
      search_meetings_semantic: () => [
        { conversationId: "m1", title: "Budget review", updatedAt: 3, snippet: "", score: 1, matchType: "semantic" },
      ],
    });
    const { askMe, views, idle } = panel(fake);
    askMe.ask("  Who settled the budget?  ");
    expect(askMe.view()).toMatchObject({ open: true, busy: true, question: "Who settled the budget?", answer: "" });
    await idle();
    expect(views.some((v) => v.progress === "Searching meetings…")).toBe(true);
    expect(askMe.view()).toMatchObject({
      answer: "**Budget review** settled it.",
      progress: null,
      error: null,
      sources: [{ conversationId: "m1", title: "Budget review", updatedAt: 3 }],
    });
  });

  it("ignores an empty question and the same question while it is being answered", async () => {
    const fake = fakeDeps();
    const held = heldSteps(fake);
    const { askMe } = panel(fake);
    askMe.ask("   ");
    expect(askMe.view().open).toBe(false);
    askMe.ask("calendar");
    askMe.ask(" calendar ");
    await vi.waitFor(() => expect(held).toHaveLength(1));
    expect(fake.argsOf("agent_step")).toHaveLength(1);
    expect(fake.argsOf("cancel_agent_step")).toHaveLength(0);
  });

  it("aborts the running question when a new one is asked, and drops its late answer", async () => {
    const fake = fakeDeps();
    const held = heldSteps(fake);
    const { askMe, idle } = panel(fake);
    askMe.ask("first question");
    await vi.waitFor(() => expect(held).toHaveLength(1));
    askMe.ask("second question");
    expect(fake.argsOf("cancel_agent_step")).toEqual([{ requestId: "id-1" }]);
    await vi.waitFor(() => expect(held).toHaveLength(2));
    held[0]?.(textReply("answer to the first"));
    held[1]?.(textReply("answer to the second"));
    await idle();
    expect(askMe.view()).toMatchObject({ question: "second question", answer: "answer to the second" });
  });

  it("sends a follow-up with the previous question and at most 900 characters of its answer", async () => {
    const long = `Ana owns it. ${"x".repeat(1200)}`;
    const fake = fakeDeps({ agent_step: stepScript(textReply(long), textReply("More detail.")) });
    const { askMe, idle } = panel(fake);
    askMe.ask("Who owns the numbers?");
    await idle();
    askMe.ask("tell me more");
    await idle();
    const second = fake.argsOf("agent_step")[1]?.messages as Array<{ content: string }>;
    expect(second[0]?.content).toBe(
      `For context, the user previously asked: "Who owns the numbers?"\nand you answered: "${long.slice(0, 900)}"\n\n` +
        "Now the user says: tell me more",
    );
    expect(askMe.view().question).toBe("tell me more");
  });

  it("shows the error when nothing could be answered", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({
      agent_step: () => Promise.reject("agent_step backend error 500 Internal Server Error: "),
      search_meetings_semantic: () => [],
      retrieve_summary_context: () => [],
      chat_stream_response: () => Promise.reject("Backend is unavailable"),
    });
    const { askMe, idle } = panel(fake);
    askMe.ask("anything");
    await idle();
    expect(askMe.view()).toMatchObject({ answer: "", error: "Error in fetchAIResponse: Backend is unavailable" });
  });

  it("finishes with an empty answer when the agent said nothing", async () => {
    const fake = fakeDeps({ agent_step: stepScript(textReply("")) });
    const { askMe, idle } = panel(fake);
    askMe.ask("anything");
    await idle();
    expect(askMe.view()).toMatchObject({ open: true, answer: "", error: null, busy: false });
  });

  it("closes, cancelling the running step and ignoring its answer", async () => {
    const fake = fakeDeps();
    const held = heldSteps(fake);
    const { askMe, views } = panel(fake);
    askMe.ask("calendar");
    await vi.waitFor(() => expect(held).toHaveLength(1));
    askMe.close();
    expect(askMe.view().open).toBe(false);
    expect(fake.argsOf("cancel_agent_step")).toEqual([{ requestId: "id-1" }]);
    const seen = views.length;
    vi.useFakeTimers();
    held[0]?.(textReply("too late"));
    await vi.advanceTimersByTimeAsync(200);
    expect(views.length).toBe(seen);
  });

  it("switches between the two sizes while open", () => {
    const fake = fakeDeps();
    heldSteps(fake);
    const { askMe } = panel(fake);
    askMe.toggleExpanded();
    expect(askMe.view().expanded).toBe(false);
    askMe.ask("calendar");
    askMe.toggleExpanded();
    expect(askMe.view().expanded).toBe(true);
    askMe.toggleExpanded();
    expect(askMe.view().expanded).toBe(false);
  });
});

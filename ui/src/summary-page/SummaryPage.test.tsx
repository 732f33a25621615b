import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import SummaryChat from "../screens/SummaryChat";
import type { StoredCard } from "../summary/card";
import { renderRoutes, testShell } from "../test-shell";
import { feedbackKey } from "./feedback";
import { pollIntervalMs } from "./page-loader";
import { regeneratedFallback } from "./regenerate";

const summary = [
  "Jon walked the team through the Q3 plan.",
  "",
  "## Key Points",
  "- Budget approved",
  "",
  "## Next Steps",
  "- Jon sends the deck",
  "- Lee books the room",
].join("\n");

const baseCard = (over: Partial<StoredCard> = {}): StoredCard => ({
  id: "c1",
  title: "Q3 planning",
  createdAt: 1_700_000_000_000,
  updatedAt: 1_700_000_100_000,
  summary,
  transcript: [
    { id: "e1", text: "[Mic] Thanks Jon, go ahead", timestamp: 1_700_000_000_000 },
    { id: "e2", text: "[R1] Hi, I'm Jon. The plan is ready.", timestamp: 1_700_000_005_000 },
  ],
  messages: [
    { id: "bv-user-5", role: "user", content: "Who owns the deck?", timestamp: 5, source: "summary_chat" },
    { id: "msg_1_user", role: "user", content: "[Mic] Let us start", timestamp: 1, source: "summary_chat" },
  ],
  ...over,
});

function open(
  card: StoredCard | null,
  path = "/summary/chat?conversationId=c1",
  answers: Record<string, unknown> = {},
) {
  const t = testShell("summary", {
    db_get_conversation_by_id: card,
    db_get_meeting_chat_messages: [],
    db_get_meeting_cluster_names: { R1: "Jon" },
    db_get_meeting_participants: { conversationId: "c1", otherParticipants: [] },
    db_get_meeting_calendar_attendees: [],
    list_staged_clusters: [],
    db_update_conversation: null,
    classify_context_intent: null,
    "plugin:event|emit": null,
    "plugin:event|emit_to": null,
    ...answers,
  });
  const router = renderRoutes(t, [{ path: "/summary/chat", element: <SummaryChat /> }], path);
  return { t, router };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const lastToast = (t: ReturnType<typeof testShell>) => t.toasts[t.toasts.length - 1];

describe("the summary page", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  afterEach(() => vi.useRealTimers());

  it("shows the meeting's summary, transcript and chat", async () => {
    const { t } = open(baseCard(), undefined, {
      db_get_meeting_chat_messages: [
        { id: "l1", role: "user", content: "What is the budget?", timestamp: 1, source: "meeting_assist" },
        { id: "l2", role: "assistant", content: "**10k**", timestamp: 2, source: "meeting_assist" },
      ],
    });
    expect(await screen.findByRole("heading", { name: "Q3 planning" })).toBeTruthy();
    expect(screen.getByText("Jon walked the team through the Q3 plan.")).toBeTruthy();
    expect(document.getElementById("summary-sec-0-key-points")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "Jon sends the deck" })).toBeTruthy();
    expect(screen.getByText("On this page")).toBeTruthy();

    act(() => screen.getByRole("tab", { name: "Transcript" }).click());
    const transcript = await screen.findByRole("region", { name: "Transcript" });
    await within(transcript).findByText("Jon");
    expect(within(transcript).getByText("00:05")).toBeTruthy();
    expect(within(transcript).getByText("Hi, I'm Jon. The plan is ready.")).toBeTruthy();

    act(() => screen.getByRole("tab", { name: "Ask AI" }).click());
    expect(await screen.findByText("What is the budget?")).toBeTruthy();
    expect(screen.getByText("10k").tagName).toBe("STRONG");
    expect(screen.getByText("Who owns the deck?")).toBeTruthy();
    expect(screen.queryByText("[Mic] Let us start")).toBeNull();
    expect(t.fake.invokesOf("db_get_meeting_chat_messages")[0]?.args).toEqual({ conversationId: "c1" });
  });

  it("answers a question from the composer through the chat stream and saves both messages", async () => {
    const { t } = open(baseCard({ messages: [] }), undefined, {
      db_save_meeting_chat_messages: null,
      classify_context_intent: "action_items",
    });
    t.fake.handle("chat_stream_response", (args) => {
      const requestId = args.requestId as string;
      t.fake.sendEvent("chat_stream_chunk", { requestId: "other", chunk: "ignored " });
      t.fake.sendEvent("chat_stream_chunk", { requestId, chunk: "Jon owns " });
      t.fake.sendEvent("chat_stream_chunk", { requestId, chunk: "the **deck**." });
      return "Jon owns the **deck**.";
    });
    await screen.findByRole("heading", { name: "Q3 planning" });
    const box = screen.getByRole("textbox", { name: "Ask about this meeting: decisions, owners, follow-ups…" });
    fireEvent.change(box, { target: { value: "Who owns the deck?" } });
    fireEvent.keyDown(box, { key: "Enter" });

    expect(await screen.findByText("deck")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Ask AI" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByText(/ignored/)).toBeNull();
    const request = t.fake.invokesOf("chat_stream_response")[0]?.args ?? {};
    expect(request).toMatchObject({
      userMessage: "Who owns the deck?",
      mode: "post_meeting",
      conversationId: "c1",
      systemPrompt: null,
      speakerName: "Unknown Speaker",
      transcript: "[Mic] Thanks Jon, go ahead\n[R1] Hi, I'm Jon. The plan is ready.",
      contextIntent: "action_items",
    });
    expect(t.fake.invokesOf("classify_context_intent")[0]?.args).toEqual({ query: "Who owns the deck?" });
    await waitFor(() => expect(t.fake.invokesOf("db_save_meeting_chat_messages")).toHaveLength(2));
    const saved = t.fake
      .invokesOf("db_save_meeting_chat_messages")
      .map((i) => i.args.messages as { role: string; content: string; source: string }[]);
    expect(saved.map((m) => [m[0]?.role, m[0]?.content, m[0]?.source])).toEqual([
      ["user", "Who owns the deck?", "summary_chat"],
      ["assistant", "Jon owns the **deck**.", "summary_chat"],
    ]);
    expect(
      (JSON.parse(sessionStorage.getItem("summary-chat:c1") ?? "{}") as { messages: unknown[] }).messages,
    ).toHaveLength(2);
  });

  it("asks a chip's question at once and shows a failed answer's text", async () => {
    const { t } = open(baseCard({ messages: [] }), undefined, { db_save_meeting_chat_messages: null });
    t.fake.handle("chat_stream_response", () => Promise.reject("network down"));
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("List every decision").click());
    expect(await screen.findByText("Something went wrong. Please try again.")).toBeTruthy();
    expect(t.fake.invokesOf("chat_stream_response")[0]?.args.userMessage).toBe("List every decision");
  });

  it("says the chat is empty and copies the transcript", async () => {
    const writeText = vi.spyOn(navigator.clipboard, "writeText").mockResolvedValue();
    const { t } = open(baseCard({ messages: [] }));
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => screen.getByRole("tab", { name: "Ask AI" }).click());
    expect(await screen.findByText("No AI assist yet")).toBeTruthy();
    act(() => screen.getByRole("tab", { name: "Transcript" }).click());
    await screen.findByText("Jon");
    act(() => button("Copy transcript").click());
    await waitFor(() => expect(lastToast(t)?.title).toBe("Transcript copied"));
    expect(writeText).toHaveBeenCalledWith(
      "[00:00] You: Thanks Jon, go ahead\n[00:05] Jon: Hi, I'm Jon. The plan is ready.",
    );
  });

  it("waits for a summary being made and shows it when it is ready", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { t } = open(baseCard({ summary: null }), "/summary/chat?conversationId=c1&awaitingSummary=1");
    expect(await screen.findByText("Generating summary…")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(pollIntervalMs));
    expect(t.fake.invokesOf("db_get_conversation_by_id").length).toBeGreaterThanOrEqual(2);

    t.fake.handle("db_get_conversation_by_id", () => baseCard());
    act(() =>
      t.fake.sendEvent("summary-ready", { conversationId: "c1", summary, title: "Q3 planning", speakerName: "Ana" }),
    );
    expect(await screen.findByText("Jon walked the team through the Q3 plan.")).toBeTruthy();
    expect(screen.queryByText("Generating summary…")).toBeNull();
  });

  it("says there is nothing to summarise for a card without transcript", async () => {
    open(baseCard({ summary: "", transcript: [], messages: [] }));
    expect(await screen.findByText("Summary not available")).toBeTruthy();
    expect(screen.getByText("This conversation has no transcript to summarize.")).toBeTruthy();
  });

  it("offers the recovery file of a meeting the database does not hold", async () => {
    const { t } = open(null, "/summary/chat?conversationId=c1&awaitingSummary=1", {
      spool_status: "/home/dev/.config/spool/c1.json",
    });
    t.fake.handle("spool_export_transcript", () => Promise.reject("disk full"));
    expect(await screen.findByText("This meeting is not in your history yet")).toBeTruthy();
    expect(screen.getByText("/home/dev/.config/spool/c1.json")).toBeTruthy();
    act(() => button("Save transcript to file").click());
    await waitFor(() =>
      expect(lastToast(t)).toMatchObject({ title: "Couldn't save the transcript", variant: "error" }),
    );
    expect(t.fake.invokesOf("spool_export_transcript")[0]?.args).toEqual({ conversationId: "c1" });
  });

  it("asks to quit when the meeting was saved nowhere", async () => {
    const { t } = open(null, "/summary/chat?conversationId=c1&awaitingSummary=1", {
      spool_status: null,
      quit_app: null,
    });
    expect(await screen.findByText("Couldn't save this meeting")).toBeTruthy();
    expect(screen.getByText("Please Quit Brisvale and try again.")).toBeTruthy();
    act(() => button("Close Brisvale").click());
    await waitFor(() => expect(t.fake.invokesOf("quit_app")).toHaveLength(1));
  });

  it("offers to carry a corrected name over to the transcript", async () => {
    const { t } = open(baseCard());
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Edit summary").click());
    const box = screen.getByPlaceholderText("Edit the summary…");
    fireEvent.change(box, { target: { value: summary.replaceAll("Jon", "John") } });
    act(() => button("Save").click());

    await waitFor(() => expect(lastToast(t)?.title).toBe("Summary saved"));
    const offer = lastToast(t);
    expect(offer?.description).toBe(
      "Also fix “Jon” → “John” in the transcript so it stays after regenerating? (2 places)",
    );
    expect(offer).toMatchObject({
      actionLabel: "Apply everywhere",
      cancelLabel: "Keep summary only",
      duration: 12_000,
    });
    expect(t.fake.invokesOf("db_update_conversation")[0]?.args.conversation).toMatchObject({
      summary: summary.replaceAll("Jon", "John"),
      messages: baseCard().messages,
    });
    expect(await screen.findByText("John walked the team through the Q3 plan.")).toBeTruthy();

    act(() => offer?.onAction?.());
    await waitFor(() => expect(lastToast(t)?.title).toBe("Fixed everywhere"));
    expect(lastToast(t)?.description).toBe(
      "Changed “Jon” to “John” in the transcript. Regenerating will keep the new name.",
    );
    const fixed = t.fake.invokesOf("db_update_conversation")[1]?.args.conversation as StoredCard;
    expect(fixed.transcript?.map((e) => e.text)).toEqual([
      "[Mic] Thanks John, go ahead",
      "[R1] Hi, I'm John. The plan is ready.",
    ]);
  });

  it.each([
    ["an unrelated edit", (s: string) => `${s}\n\nExtra note.`, "Summary saved", "Your changes were saved."],
    [
      "a failed write",
      (s: string) => s.replace("Budget", "Spend"),
      "Couldn't save the summary",
      "Your edit didn't save. Please try again.",
    ],
  ])("tells the user about %s", async (what, edit, title, description) => {
    const { t } = open(baseCard());
    if (what === "a failed write") t.fake.handle("db_update_conversation", () => Promise.reject("database is locked"));
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Edit summary").click());
    fireEvent.change(screen.getByPlaceholderText("Edit the summary…"), { target: { value: edit(summary) } });
    act(() => button("Save").click());
    await waitFor(() => expect(lastToast(t)).toMatchObject({ title, description }));
  });

  it("closes an unchanged edit without writing", async () => {
    const { t } = open(baseCard());
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Edit summary").click());
    act(() => button("Save").click());
    await waitFor(() => expect(screen.queryByPlaceholderText("Edit the summary…")).toBeNull());
    expect(t.fake.invokesOf("db_update_conversation")).toEqual([]);
    expect(t.toasts).toEqual([]);
  });

  it("regenerates with the stand-in summary when the reply is unusable", async () => {
    const { t } = open(baseCard(), undefined, {
      generate_summary: "I could not do that.",
      save_summary: null,
      store_meeting_summary: null,
    });
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Regenerate summary").click());
    expect(await screen.findByRole("button", { name: "Regenerating…" })).toBeTruthy();
    await waitFor(() => expect(lastToast(t)?.title).toBe("Summary regenerated"));
    expect(t.fake.invokesOf("save_summary")[0]?.args).toEqual({
      conversationId: "c1",
      title: "Q3 planning",
      summary: regeneratedFallback,
    });
    expect(await screen.findByText("Transcript captured during this meeting.")).toBeTruthy();
  });

  it.each([
    ["this meeting", "c1", "This meeting is already running."],
    ["another meeting", "c9", "Another meeting is running. End it first."],
  ])("refuses to resume while %s runs", async (_, running, description) => {
    const { t } = open(baseCard());
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => t.fake.sendEvent("meeting-state-changed", { active: true, live: true, conversationId: running }));
    act(() => button("Resume Session").click());
    await waitFor(() => expect(lastToast(t)).toMatchObject({ title: "Can't resume right now", description }));
    expect(t.fake.invokesOf("show_main_window")).toEqual([]);
  });

  it("resumes through the assist bar", async () => {
    const { t } = open(baseCard(), undefined, { show_main_window: null });
    t.fake.handle("plugin:event|emit_to", (args) => {
      const payload = args.payload as { requestId: string };
      if (args.event === "request-resume-session") {
        setTimeout(() => t.fake.sendEvent("resume-session-result", { requestId: payload.requestId, ok: true }));
      }
      return null;
    });
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Resume Session").click());
    await waitFor(() =>
      expect(lastToast(t)).toMatchObject({
        title: "Resumed",
        description: "Meeting recording continues in the app bar.",
      }),
    );
    const sent = t.fake.invokesOf("plugin:event|emit_to").find((i) => i.args.event === "request-resume-session");
    expect(sent?.args).toMatchObject({ target: "main", payload: { conversationId: "c1" } });
  });

  it("sends feedback and remembers it", async () => {
    const { t } = open(baseCard(), undefined, { submit_meeting_feedback: null });
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Feedback").click());
    const dialog = await screen.findByRole("dialog", { name: "How was this meeting?" });
    const send = within(dialog).getByRole<HTMLButtonElement>("button", { name: "Send feedback" });
    expect(send.disabled).toBe(true);
    const accuracy = within(dialog).getByRole("radiogroup", { name: "Accuracy" });
    act(() => within(accuracy).getByRole("radio", { name: "4" }).click());
    expect(send.disabled).toBe(false);
    act(() => send.click());
    await waitFor(() => expect(lastToast(t)?.title).toBe("Thanks for the feedback"));
    expect(t.fake.invokesOf("submit_meeting_feedback")[0]?.args).toEqual({
      conversationId: "c1",
      helpfulness: null,
      accuracy: 4,
      relevance: null,
      speed: null,
      comment: null,
    });
    expect(localStorage.getItem(feedbackKey("c1"))).toBe("1");
    expect(await screen.findByRole("button", { name: "Feedback sent" })).toBeTruthy();
  });

  it("shows a failed feedback with the back end's text", async () => {
    const { t } = open(baseCard());
    t.fake.handle("submit_meeting_feedback", () => Promise.reject("offline"));
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Feedback").click());
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByPlaceholderText("Anything else? (optional)"), { target: { value: "Nice" } });
    act(() => within(dialog).getByRole("button", { name: "Send feedback" }).click());
    await waitFor(() =>
      expect(lastToast(t)).toMatchObject({ title: "Couldn't send feedback", description: "offline" }),
    );
    expect(localStorage.getItem(feedbackKey("c1"))).toBeNull();
  });

  it("checks the recipients and opens the follow-up in Gmail", async () => {
    const { t } = open(baseCard(), undefined, {
      "plugin:opener|open_url": null,
      get_current_user: { id: "u1", email: "me@x.io" },
    });
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => button("Follow-up email").click());
    const dialog = await screen.findByRole("dialog", { name: "Follow-up Email" });
    expect(within(dialog).getByRole<HTMLTextAreaElement>("textbox", { name: "Body" }).value).toContain(
      "- Jon walked the team through the Q3 plan.",
    );
    act(() => within(dialog).getByRole("button", { name: "Send with Gmail" }).click());
    await waitFor(() => expect(lastToast(t)?.title).toBe("Recipient required"));

    fireEvent.change(within(dialog).getByPlaceholderText("name@example.com"), { target: { value: "lee@x.io" } });
    act(() => within(dialog).getByRole("button", { name: "Send with Gmail" }).click());
    await waitFor(() => expect(lastToast(t)?.title).toBe("Gmail opened"));
    const url = new URL(t.fake.invokesOf("plugin:opener|open_url")[0]?.args.url as string);
    expect(url.origin + url.pathname).toBe("https://mail.google.com/mail/");
    expect(Object.fromEntries(url.searchParams)).toMatchObject({
      to: "lee@x.io",
      su: "Q3 planning",
      authuser: "me@x.io",
    });
  });

  it("names a new voice", async () => {
    const { t } = open(baseCard(), undefined, {
      list_staged_clusters: [{ cluster_id: "R1", clean_ms: 5000 }],
      claim_cluster_speaker: "person-1",
      resolve_discourse_identities: { assignments: [] },
    });
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => screen.getByRole("tab", { name: "Transcript" }).click());
    await screen.findByRole("heading", { name: "Review Call Participants" });
    act(() => button("Suggested: Jon").click());
    act(() => button("Save & Remember").click());
    expect(
      await screen.findByText(
        "All new voices from this meeting have been named. They will be recognised automatically next time.",
      ),
    ).toBeTruthy();
    expect(t.fake.invokesOf("claim_cluster_speaker")[0]?.args).toEqual({
      conversationId: "c1",
      clusterId: "R1",
      name: "Jon",
      asNewPerson: null,
    });
    expect(t.fake.invokesOf("resolve_discourse_identities")[0]?.args.request).toMatchObject({ meeting_id: "c1" });
  });

  it("starts another meeting's page on the Summary tab", async () => {
    const { t, router } = open(baseCard());
    await screen.findByRole("heading", { name: "Q3 planning" });
    act(() => screen.getByRole("tab", { name: "Transcript" }).click());
    t.fake.handle("db_get_conversation_by_id", () => baseCard({ id: "c2", title: "Retro" }));
    await act(() => router.navigate("/summary/chat?conversationId=c2"));
    await screen.findByRole("heading", { name: "Retro" });
    expect(screen.getByRole("tab", { name: "Summary" }).getAttribute("aria-selected")).toBe("true");
  });
});

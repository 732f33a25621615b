import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HubNotices } from "../hub/HubNotices";
import { renderRoutes, testShell } from "../test-shell";
import type { TestShell } from "../test-shell";
import { calendar, summary } from "../testing/hub-stand-ins";
import SummaryHome, { pendingStartMs, reloadAfterMeetingMs } from "./SummaryHome";

vi.mock("../calendar/CalendarPanel", async () => (await import("../testing/hub-stand-ins")).calendarPanelModule);
vi.mock("../summary/saved-meeting", async () => (await import("../testing/hub-stand-ins")).savedMeetingModule);

const day = 86_400_000;
const today = (() => {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  return d.getTime();
})();
const row = (id: string, o: Record<string, unknown> = {}) => ({
  id,
  title: id,
  createdAt: today,
  updatedAt: today,
  summary: null,
  messageCount: 0,
  firstMessageAt: null,
  lastMessageAt: null,
  ...o,
});

function ChatPage() {
  const location = useLocation();
  return <p>{`chat ${location.search}`}</p>;
}

function open(rows: unknown[], answers: Record<string, unknown> = {}) {
  const t = testShell("summary", {
    db_get_conversation_summaries: rows,
    show_main_window: null,
    dev_log: null,
    ...answers,
  });
  t.fake.handle("plugin:event|emit", () => null);
  t.fake.handle("plugin:event|emit_to", () => null);
  renderRoutes(
    t,
    [
      { path: "/summary", element: <SummaryHome /> },
      { path: "/summary/chat", element: <ChatPage /> },
    ],
    "/summary",
  );
  return t;
}

const emitsTo = (t: TestShell, event: string) =>
  t.fake.invokesOf("plugin:event|emit_to").filter((i) => i.args.event === event && i.args.target === "main");
const startButton = () => screen.getByRole("button", { name: /Start meeting|Starting meeting…|Meeting in progress/ });
const list = () => screen.getByRole("region", { name: "Recent meetings" });
const openMenu = async (name: string) => {
  const item = within(list()).getByText(name).closest("li") as HTMLElement;
  const trigger = within(item).getByRole("button", { name: "Conversation actions" });
  fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false, pointerType: "mouse" });
  return screen.findByRole("menu");
};

describe("the meeting hub", () => {
  beforeEach(() => {
    localStorage.clear();
    calendar.connect.mockClear();
    summary.make.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it("lists the meetings in groups, today's open and the others folded", async () => {
    const rows = [
      row("Roadmap", {
        summary: "## Notes\n- **Ship** on Friday",
        messageCount: 4,
        firstMessageAt: today,
        lastMessageAt: today + 25 * 60_000,
      }),
      ...Array.from({ length: 12 }, (_, i) => row(`Yesterday ${i + 1}`, { updatedAt: today - day - i })),
    ];
    open(rows);
    const roadmap = await within(list()).findByText("Roadmap");
    const card = roadmap.closest("li") as HTMLElement;
    expect(within(card).getByText("Summary")).toBeTruthy();
    expect(within(card).getByText("Ship on Friday")).toBeTruthy();
    expect(within(card).getByText("25 min")).toBeTruthy();
    expect(screen.getByText("13 meetings")).toBeTruthy();
    expect(screen.queryByText("Yesterday 1")).toBeNull();

    act(() => screen.getByRole("button", { name: /Yesterday\s*12/ }).click());
    expect(screen.getAllByText(/^Yesterday \d+$/)).toHaveLength(6);
    act(() => screen.getByRole("button", { name: "Show all 12" }).click());
    expect(screen.getAllByText(/^Yesterday \d+$/)).toHaveLength(12);
    expect(screen.queryByRole("button", { name: /^Show all/ })).toBeNull();
    expect(screen.getByRole("navigation", { name: "Meeting groups" }).textContent).toBe("NowYst");
  });

  it("searches titles, opening every group, and says when nothing matches", async () => {
    open([
      row("Client call"),
      row("Standup", { updatedAt: today - 40 * day }),
      row("Client review", { updatedAt: today - day }),
    ]);
    await within(list()).findByText("Client call");
    const search = screen.getByRole("searchbox", { name: "Search meetings" });
    fireEvent.change(search, { target: { value: "client" } });
    expect(screen.getByText("2 of 3 match")).toBeTruthy();
    expect(screen.getByText("Client review")).toBeTruthy();
    expect(screen.queryByRole("navigation", { name: "Meeting groups" })).toBeNull();
    fireEvent.change(search, { target: { value: "budget" } });
    expect(screen.getByText("No matching meetings")).toBeTruthy();
    expect(
      screen.getByText('Nothing matches "budget" across 3 meetings. Try a person, client, or decision you remember.'),
    ).toBeTruthy();
  });

  it("opens a meeting's summary view", async () => {
    open([row("sysaudio_conv_1_ab")]);
    const card = await screen.findByRole("button", { name: /sysaudio_conv_1_ab/ });
    act(() => card.click());
    expect(await screen.findByText("chat ?conversationId=sysaudio_conv_1_ab")).toBeTruthy();
  });

  it("shows the first-meeting state, whose button starts a meeting", async () => {
    const t = open([]);
    expect(await screen.findByText("Your first meeting will appear here.")).toBeTruthy();
    expect(screen.getByText("Nothing yet")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Start it now" }).click());
    await waitFor(() => expect(t.fake.invokesOf("show_main_window")).toHaveLength(1));
    expect(startButton().textContent).toBe("Starting meeting…");
  });

  it("deletes a meeting after asking, and tells the page", async () => {
    const t = open([row("Keep"), row("Drop")], { db_delete_conversation: true });
    await within(list()).findByText("Drop");
    const deleted = vi.fn();
    window.addEventListener("conversationDeleted", deleted);
    const menu = await openMenu("Drop");
    act(() => within(menu).getByRole("menuitem", { name: "Delete" }).click());
    const dialog = await screen.findByRole("alertdialog", { name: "Delete Conversation" });
    expect(
      within(dialog).getByText("Are you sure you want to delete this conversation? This action cannot be undone."),
    ).toBeTruthy();
    act(() => within(dialog).getByRole("button", { name: "Delete" }).click());
    await waitFor(() => expect(screen.queryByText("Drop")).toBeNull());
    expect(t.fake.invokesOf("db_delete_conversation")[0]?.args).toEqual({ id: "Drop" });
    expect((deleted.mock.calls[0]?.[0] as CustomEvent).detail).toBe("Drop");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    window.removeEventListener("conversationDeleted", deleted);
  });

  it("keeps the row when the delete fails, and closes the dialog", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = open([row("Drop")]);
    t.fake.handle("db_delete_conversation", () => Promise.reject("database locked"));
    await within(list()).findByText("Drop");
    await openMenu("Drop").then((menu) => act(() => within(menu).getByRole("menuitem", { name: "Delete" }).click()));
    const dialog = await screen.findByRole("alertdialog");
    act(() => within(dialog).getByRole("button", { name: "Delete" }).click());
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(within(list()).getByText("Drop")).toBeTruthy();
  });

  it("downloads a meeting and says where it went", async () => {
    const createUrl = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:x");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const stored = { id: "c1", title: "Q3: plan?", createdAt: today, updatedAt: today, messages: [] };
    const t = open([row("c1", { title: "Q3: plan?" })], {
      db_get_conversation_by_id: stored,
      db_get_meeting_cluster_names: {},
    });
    await within(list()).findByText("Q3: plan?");
    const menu = await openMenu("Q3: plan?");
    act(() => within(menu).getByRole("menuitem", { name: "Download" }).click());
    await waitFor(() =>
      expect(t.toasts.map((x) => [x.title, x.description])).toContainEqual([
        "Conversation downloaded",
        "Saved as Q3 plan.md",
      ]),
    );
    expect(createUrl).toHaveBeenCalledOnce();
  });

  it("recovers a meeting from a transcript file", async () => {
    const startedAt = new Date(2025, 2, 4, 14, 0).getTime();
    const id = `meeting_${startedAt}_ab12cd`;
    const t = open([], {
      pick_transcript_file: { name: `${id}-transcript.md`, markdown: "[Mic 14:05] Hello\n\n[R1 14:06] Hi" },
      db_append_conversation_transcript: { acceptedEntries: 2, appendedEntries: 2 },
    });
    t.fake.handle("db_get_conversation_by_id", () =>
      t.fake.invokesOf("db_append_conversation_transcript").length > 0 ? { id, title: "x" } : null,
    );
    await screen.findByText("Nothing yet");
    act(() => screen.getByRole("button", { name: "Recover…" }).click());
    await waitFor(() =>
      expect(t.toasts.map((x) => [x.title, x.description, x.duration])).toContainEqual([
        "Meeting recovered",
        "Meeting - 2025-03-04 14:00 (recovered) (2 lines) is back in your list.",
        6000,
      ]),
    );
    expect(summary.make).toHaveBeenCalledWith(expect.any(Function), id);
    await waitFor(() => expect(t.fake.invokesOf("db_get_conversation_summaries")).toHaveLength(2));
    expect(screen.getByRole("button", { name: "Recover…" })).toBeTruthy();
  });

  it("says when the picked file has no spoken lines", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = open([], { pick_transcript_file: { name: "notes.md", markdown: "# Notes\n\nNothing said." } });
    await screen.findByText("Nothing yet");
    act(() => screen.getByRole("button", { name: "Recover…" }).click());
    await waitFor(() =>
      expect(t.toasts.map((x) => [x.title, x.description, x.variant, x.duration])).toContainEqual([
        "Couldn't recover the meeting",
        "That file has no spoken lines to recover.",
        "error",
        8000,
      ]),
    );
    expect(t.fake.invokesOf("db_append_conversation_transcript")).toHaveLength(0);
  });

  it("shows the live meeting strip, whose end button asks the assist bar to stop", async () => {
    const t = open([]);
    await screen.findByText("Nothing yet");
    await waitFor(() => expect(emitsTo(t, "query-meeting-state")).toHaveLength(1));
    const startedAt = Date.now() - 65_000;
    act(() =>
      t.fake.sendEvent("meeting-state-changed", {
        active: true,
        live: true,
        conversationId: "c1",
        startedAt,
        pausedAt: null,
        pausedMs: 0,
      }),
    );
    const strip = await screen.findByRole("region", { name: "Live meeting" });
    expect(within(strip).getByText("Recording")).toBeTruthy();
    expect(within(strip).getByText("01:05")).toBeTruthy();
    expect(within(strip).getByText("General")).toBeTruthy();
    act(() => within(strip).getByRole("button", { name: "End meeting" }).click());
    expect(within(strip).getByRole("button", { name: "Ending…" })).toBeTruthy();
    await waitFor(() => expect(emitsTo(t, "request-stop-capture")).toHaveLength(1));

    act(() =>
      t.fake.sendEvent("meeting-state-changed", {
        active: true,
        live: true,
        conversationId: "c1",
        startedAt,
        pausedAt: startedAt + 30_000,
        pausedMs: 0,
      }),
    );
    expect(within(strip).getByText("Paused")).toBeTruthy();
    expect(within(strip).getByText("00:30")).toBeTruthy();
    expect(within(strip).getByRole("button", { name: "End meeting" })).toBeTruthy();
  });

  it("tells where the assist bar went while it is hidden during a meeting", async () => {
    localStorage.setItem("app_bar_hidden", "true");
    const t = open([]);
    await screen.findByText("Nothing yet");
    act(() =>
      t.fake.sendEvent("meeting-state-changed", {
        active: true,
        live: true,
        conversationId: "c1",
        startedAt: Date.now(),
        pausedAt: null,
        pausedMs: 0,
      }),
    );
    const strip = await screen.findByRole("region", { name: "Live meeting" });
    const hint = "The assist bar is hidden. Press Ctrl + Alt + \\ to show it.";
    expect(within(strip).getByRole("note").textContent).toBe(hint);
    act(() => t.fake.sendEvent("window-restored", {}));
    expect(within(strip).queryByRole("note")).toBeNull();
    act(() => t.fake.sendEvent("toggle-window-visibility", true));
    expect(within(strip).getByRole("note").textContent).toBe(hint);
    // Another window changes the toggle key: the hint follows.
    const config = {
      bindings: { toggle_window: { action: "toggle_window", key: "ctrl+shift+h", enabled: true } },
      customActions: [],
    };
    localStorage.setItem("shortcuts", JSON.stringify(config));
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "shortcuts", newValue: JSON.stringify(config) }));
    });
    expect(within(strip).getByRole("note").textContent).toBe(
      "The assist bar is hidden. Press Ctrl + Shift + H to show it.",
    );
    localStorage.removeItem("app_bar_hidden");
    localStorage.removeItem("shortcuts");
  });

  it("starts a meeting in the assist bar and follows the meeting until it ends", async () => {
    const t = open([]);
    await screen.findByText("Assistant ready");
    act(() => startButton().click());
    expect(startButton().textContent).toBe("Starting meeting…");
    expect(startButton().hasAttribute("disabled")).toBe(true);
    expect(screen.getByText("Starting meeting…", { selector: "[role=status]" })).toBeTruthy();
    await waitFor(() =>
      expect(t.fake.invokesOf("show_main_window")[0]?.args).toEqual({ alwaysOnTop: true, startCapture: true }),
    );
    act(() => t.fake.sendEvent("meeting-state-changed", { active: true }));
    await waitFor(() => expect(startButton().textContent).toBe("Meeting in progress"));
    expect(screen.getByText("In a meeting")).toBeTruthy();
  });

  it("reloads every panel a moment after a meeting ends", async () => {
    vi.useFakeTimers();
    const t = open([]);
    await act(() => vi.advanceTimersByTimeAsync(10));
    act(() => t.fake.sendEvent("meeting-state-changed", { active: true }));
    await act(() => vi.advanceTimersByTimeAsync(10));
    t.fake.handle("db_get_conversation_summaries", () => [row("New one")]);
    act(() => t.fake.sendEvent("meeting-state-changed", { active: false }));
    await act(() => vi.advanceTimersByTimeAsync(reloadAfterMeetingMs - 10));
    expect(t.fake.invokesOf("db_get_conversation_summaries")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(screen.getByText("New one")).toBeTruthy();
    expect(screen.getByTestId("calendar").textContent).toContain("calendar 1 one");
  });

  it("gives up a start that never began after a while", async () => {
    vi.useFakeTimers();
    open([]);
    await act(() => vi.advanceTimersByTimeAsync(10));
    act(() => startButton().click());
    expect(startButton().hasAttribute("disabled")).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(pendingStartMs));
    expect(startButton().textContent).toBe("Start meeting");
    expect(startButton().hasAttribute("disabled")).toBe(false);
  });

  it("refreshes every panel with a toast, a spinner and then a check mark", async () => {
    vi.useFakeTimers();
    const t = open([row("One")]);
    await act(() => vi.advanceTimersByTimeAsync(10));
    const refresh = screen.getByRole("button", { name: "Refresh" });
    act(() => refresh.click());
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(t.toasts.map((x) => [x.title, x.description])).toContainEqual(["Refreshed", "Upcoming meetings updated."]);
    expect(t.fake.invokesOf("db_get_conversation_summaries")).toHaveLength(2);
    expect(screen.getByTestId("calendar").textContent).toContain("calendar 1 one");
    expect(refresh.querySelector(".bv-spinner")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(700));
    expect(refresh.className).toContain("bv-hub__refresh--done");
    await act(() => vi.advanceTimersByTimeAsync(1400));
    expect(refresh.className).not.toContain("--done");
    expect(refresh.querySelector(".bv-spinner")).toBeNull();
  });

  describe("the first-run checklist", () => {
    it("offers the two steps to a new user, marks them done and can be dismissed", async () => {
      open([row("First")]);
      const checklist = await screen.findByRole("region", { name: "Set up in 2 steps" });
      const first = within(checklist).getByRole("button", { name: "Start your first meeting" });
      expect(first.hasAttribute("disabled")).toBe(true);
      const connect = within(checklist).getByRole("button", { name: "Connect your calendar" });
      act(() => connect.click());
      expect(calendar.connect).toHaveBeenCalledOnce();
      act(() => screen.getByRole("button", { name: "calendar connects" }).click());
      expect(connect.hasAttribute("disabled")).toBe(true);
      act(() => within(checklist).getByRole("button", { name: "Dismiss" }).click());
      expect(localStorage.getItem("bv:first-run-checklist-dismissed")).toBe("true");
      expect(screen.queryByRole("region", { name: "Set up in 2 steps" })).toBeNull();
    });

    it.each([
      ["dismissed before", [row("a")], "true"],
      ["a user with meetings", [row("a"), row("b")], null],
    ])("is not shown to %s", async (_, rows, stored) => {
      if (stored !== null) localStorage.setItem("bv:first-run-checklist-dismissed", stored);
      open(rows);
      await within(list()).findByText("a");
      expect(screen.queryByText("Set up in 2 steps")).toBeNull();
    });
  });
});

describe("the hub's notices", () => {
  function notices(path = "/summary") {
    const t = testShell("summary", {});
    t.fake.handle("plugin:event|emit_to", () => null);
    const restored = vi.fn();
    const softError = vi.fn();
    const element = <HubNotices onMeetingRestored={restored} onSoftError={softError} />;
    renderRoutes(
      t,
      [
        { path: "/summary", element },
        { path: "/summary/chat", element },
      ],
      path,
    );
    return { t, restored, softError };
  }
  const shown = (t: TestShell) => t.toasts.map((x) => ({ title: x.title, id: x.id }));

  it("announces a ready summary with a way to it", async () => {
    const { t } = notices();
    await act(async () => {});
    act(() => t.fake.sendEvent("summary-ready", { summary: "…", conversationId: "c1" }));
    const toast = t.toasts.find((x) => x.id === "summary-ready:c1");
    expect(toast).toMatchObject({
      title: "Summary ready",
      description: "Your meeting summary has been generated.",
      duration: 8000,
      actionLabel: "View summary",
    });
  });

  it("stays quiet about a summary whose view is open", async () => {
    const { t } = notices("/summary/chat?conversationId=c1");
    await act(async () => {});
    act(() => t.fake.sendEvent("summary-ready", { conversationId: "c1" }));
    act(() => t.fake.sendEvent("summary-ready", { conversationId: "c2" }));
    expect(shown(t)).toEqual([{ title: "Summary ready", id: "summary-ready:c2" }]);
  });

  it("shows soft errors and ends a pending start", async () => {
    const { t, softError } = notices();
    await act(async () => {});
    act(() =>
      t.fake.sendEvent("summary-soft-error", {
        title: "Capture failed",
        message: "No audio",
        id: "capture-soft-error",
      }),
    );
    expect(t.toasts[0]).toMatchObject({
      title: "Capture failed",
      description: "No audio",
      id: "capture-soft-error",
      variant: "error",
      duration: 6000,
    });
    expect(softError).toHaveBeenCalledOnce();
  });

  it("refreshes the hub when a spooled meeting was restored", async () => {
    const { t, restored } = notices();
    await act(async () => {});
    act(() => t.fake.sendEvent("spool-reconciled", { conversationId: "c9" }));
    expect(restored).toHaveBeenCalledOnce();
    expect(t.toasts[0]).toMatchObject({ title: "Meeting restored", id: "meeting-restored-toast", duration: 6000 });
  });

  it("shows the back end going down", async () => {
    const { t } = notices();
    await act(async () => {});
    act(() => t.fake.sendEvent("backend-down", { title: "Backend is down", message: "Try again later" }));
    expect(t.toasts[0]).toMatchObject({
      title: "Backend is down",
      description: "Try again later",
      id: "backend-down-toast",
      variant: "error",
      duration: 8000,
    });
  });

  it.each([
    ["End Meeting", "meeting-idle-end-meeting"],
    ["Continue", "meeting-idle-continue"],
  ])("warns about an idle meeting; %s answers the assist bar", async (choice, event) => {
    const { t } = notices();
    await act(async () => {});
    act(() => t.fake.sendEvent("meeting-idle-warn", {}));
    const toast = t.toasts[0];
    expect(toast).toMatchObject({
      title: "Meeting still in progress",
      description:
        "Brisvale hasn't picked up any transcripts or AI responses for 10 minutes. Continue or end the meeting?",
      id: "meeting-idle-warn-toast",
      duration: 600_000,
      variant: "error",
      actionLabel: "End Meeting",
      cancelLabel: "Continue",
    });
    act(() => (choice === "End Meeting" ? toast?.onAction?.() : toast?.onCancel?.()));
    await waitFor(() => expect(emitsTo(t, event)).toHaveLength(1));
  });
});

import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import SummaryHome, { pendingStartMs, reloadAfterMeetingMs } from "./SummaryHome";

const row = (id: string) => ({ id, title: id, createdAt: 1, updatedAt: 2, summary: "", messageCount: 2 });

function open(rows: unknown[]) {
  const t = testShell("summary", { db_get_conversation_summaries: rows, show_main_window: null });
  t.fake.handle("plugin:event|emit", () => null);
  renderRoutes(t, [{ path: "/summary", element: <SummaryHome /> }], "/summary");
  return t;
}

const startButton = () => screen.getAllByRole("button")[0] as HTMLButtonElement;

describe("the summary window's home", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.useRealTimers());

  it.each([
    [[], "No meetings yet"],
    [[row("a")], "1 meeting saved"],
    [[row("a"), row("b")], "2 meetings saved"],
  ])("with %j saved says %j", async (rows, title) => {
    open(rows);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
  });

  it("starts a meeting in the assist bar and follows the meeting until it ends", async () => {
    const t = open([]);
    await screen.findByRole("heading", { name: "No meetings yet" });
    act(() => startButton().click());
    expect(startButton().textContent).toBe("Starting meeting…");
    expect(startButton().disabled).toBe(true);
    await waitFor(() =>
      expect(t.fake.invokesOf("show_main_window")[0]?.args).toEqual({ alwaysOnTop: true, startCapture: true }),
    );

    act(() => t.fake.sendEvent("meeting-state-changed", { active: true }));
    await waitFor(() => expect(startButton().textContent).toBe("Meeting in progress"));

    t.fake.handle("db_get_conversation_summaries", () => [row("a")]);
    act(() => t.fake.sendEvent("meeting-state-changed", { active: false }));
    await waitFor(() => expect(startButton().textContent).toBe("Start meeting"));
    expect(
      await screen.findByRole("heading", { name: "1 meeting saved" }, { timeout: reloadAfterMeetingMs + 1000 }),
    ).toBeTruthy();
  });

  it("gives up a start that never began after a while", async () => {
    vi.useFakeTimers();
    open([]);
    await act(() => vi.advanceTimersByTimeAsync(10));
    act(() => startButton().click());
    expect(startButton().disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(pendingStartMs));
    expect(startButton().textContent).toBe("Start meeting");
    expect(startButton().disabled).toBe(false);
  });
});

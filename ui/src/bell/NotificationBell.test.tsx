import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { ThemeProvider } from "../shell/ThemeProvider";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import { SummaryTitleBar } from "../titlebar/SummaryTitleBar";
import { UpdateProvider } from "../updates";
import { testPolicy } from "../updates/test-policy";
import type { BellNotification } from "./notifications";
import { notificationsKey } from "./notifications";
import { NotificationBell } from "./NotificationBell";

const now = Date.parse("2026-05-04T10:00:00Z");

function mount(answers: Record<string, unknown> = {}) {
  const t = testShell("summary", {
    get_app_version: "1.1.76",
    check_update_policy: testPolicy({ updateAvailable: false }),
    self_update_supported: false,
    ...answers,
  });
  const openSettings = vi.fn();
  render(
    <ShellContext.Provider value={t.shell}>
      <UpdateProvider>
        <NotificationBell onOpenSettings={openSettings} />
      </UpdateProvider>
    </ShellContext.Provider>,
  );
  return { t, openSettings };
}

const bell = () => screen.getByRole("button", { name: /^Notifications/ });
const panel = () => screen.queryByRole("dialog", { name: "Notifications" });
const rows = () => within(panel() as HTMLElement).queryAllByRole("listitem");
const stored = () => JSON.parse(localStorage.getItem(notificationsKey) ?? "[]") as BellNotification[];
const toast = (fields: Record<string, unknown>) => ({ title: "Saved", description: "d", variant: "info", ...fields });

describe("the notification bell", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  it("shows an empty panel, and closes it on Escape and on a press outside", () => {
    mount();
    expect(bell().getAttribute("aria-label")).toBe("Notifications");
    fireEvent.click(bell());
    expect(panel()?.textContent).toContain("You're all caught up");
    expect(panel()?.textContent).toContain("Detected meetings and new versions show up here.");
    expect(screen.queryByRole("button", { name: "Mark all read" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(panel()).toBeNull();
    fireEvent.click(bell());
    fireEvent.pointerDown(panel() as HTMLElement);
    expect(panel()).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(panel()).toBeNull();
  });

  it("records two zoom detections within 5 minutes as one unread entry", () => {
    const { t } = mount();
    act(() => t.fake.sendEvent("meeting-detected", { app: "zoom" }));
    vi.setSystemTime(now + 4 * 60_000);
    act(() => t.fake.sendEvent("meeting-detected", { app: "zoom" }));
    expect(bell().getAttribute("aria-label")).toBe("Notifications, 1 unread");
    expect(bell().textContent).toBe("1");
    fireEvent.click(bell());
    expect(rows()).toHaveLength(1);
    expect(rows()[0]?.textContent).toContain("Meeting detected in Zoom");
    expect(rows()[0]?.textContent).toContain("Brisvale spotted a call. Start a meeting to capture it.");
    expect(rows()[0]?.textContent).toContain("4 min ago");
    expect(within(rows()[0] as HTMLElement).getByRole("img", { name: "Unread" })).toBeTruthy();
    expect(stored().map((e) => e.id)).toEqual([`meeting-detected:zoom:${now}`]);
  });

  it("records a toast that asks for it once a minute per id, and no other toast", () => {
    const { t } = mount();
    act(() => t.fake.sendEvent("brisvale:app-toast", toast({ recordInBell: true, id: "mode-save-failed" })));
    vi.setSystemTime(now + 30_000);
    act(() => t.fake.sendEvent("brisvale:app-toast", toast({ recordInBell: true, id: "mode-save-failed" })));
    act(() => t.fake.sendEvent("brisvale:app-toast", toast({ title: "Not kept" })));
    act(() => t.fake.sendEvent("brisvale:app-toast", { description: "no title", recordInBell: true }));
    expect(stored().map((e) => [e.kind, e.key, e.title])).toEqual([["app-notice", "mode-save-failed", "Saved"]]);
  });

  it("records an announced update once; its row opens the general settings page", async () => {
    const { openSettings } = mount({ check_update_policy: testPolicy({ latestVersion: "1.3.0", notes: "" }) });
    await waitFor(() => expect(stored()).toHaveLength(1));
    expect(stored()[0]).toMatchObject({ id: "update-available:1.3.0", title: "Version 1.3.0 is available" });
    fireEvent.click(bell());
    expect(rows()[0]?.textContent).toContain("Open Settings to install the update.");
    fireEvent.click(within(rows()[0] as HTMLElement).getByRole("button"));
    expect(openSettings).toHaveBeenCalledTimes(1);
    expect(panel()).toBeNull();
    expect(stored()[0]?.read).toBe(true);
  });

  it("marks a row read in place, marks all read, and clears", () => {
    const { t, openSettings } = mount();
    for (const app of ["Zoom", "Teams", "Google Meet"]) act(() => t.fake.sendEvent("meeting-detected", { app }));
    fireEvent.click(bell());
    fireEvent.click(within(rows()[1] as HTMLElement).getByRole("button"));
    expect(panel()).not.toBeNull();
    expect(openSettings).not.toHaveBeenCalled();
    expect(stored().map((e) => e.read)).toEqual([false, true, false]);
    expect(bell().getAttribute("aria-label")).toBe("Notifications, 2 unread");
    fireEvent.click(screen.getByRole("button", { name: "Mark all read" }));
    expect(stored().every((e) => e.read)).toBe(true);
    expect(screen.queryByRole("button", { name: "Mark all read" })).toBeNull();
    expect(bell().textContent).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(rows()).toHaveLength(0);
    expect(stored()).toEqual([]);
  });

  it("reads the stored list at mount, dropping what is not a notification, and shows 9+ above 9", () => {
    const entries = Array.from({ length: 12 }, (_, i) => ({
      id: `app-notice:n${i}`,
      kind: "app-notice",
      key: `n${i}`,
      title: `Notice ${i}`,
      createdAt: now - i * 60_000,
      read: false,
    }));
    localStorage.setItem(notificationsKey, JSON.stringify([...entries, { id: "x", kind: "spam" }]));
    mount();
    expect(bell().getAttribute("aria-label")).toBe("Notifications, 12 unread");
    expect(bell().textContent).toBe("9+");
    fireEvent.click(bell());
    expect(rows()).toHaveLength(12);
    expect(rows()[0]?.textContent).toContain("Notice 0");
  });
});

describe("the bell in the summary window's title bar", () => {
  beforeEach(() => {
    localStorage.clear();
    history.replaceState(null, "", "/summary");
  });

  it("is there signed out too, and an update row goes to the general settings page", async () => {
    const update = {
      id: "update-available:1.3.0",
      kind: "update-available",
      key: "1.3.0",
      title: "Version 1.3.0 is available",
      createdAt: Date.now(),
      read: false,
    };
    localStorage.setItem(notificationsKey, JSON.stringify([update]));
    const t = testShell("summary", { get_current_user: null });
    render(
      <ShellContext.Provider value={t.shell}>
        <ThemeProvider>
          <AppStateProvider>
            <SummaryTitleBar />
          </AppStateProvider>
        </ThemeProvider>
      </ShellContext.Provider>,
    );
    await waitFor(() => expect(t.fake.invokesOf("get_current_user")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Notifications, 1 unread" }));
    fireEvent.click(screen.getByRole("button", { name: /Version 1\.3\.0 is available/ }));
    expect(window.location.pathname).toBe("/settings");
  });
});

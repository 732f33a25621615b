import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import { MeetingBannerWindow } from "./MeetingBannerWindow";

type Handler = (args: Record<string, unknown>) => unknown;

function open(handlers: Record<string, Handler> = {}) {
  const t = testShell("meeting-banner", {
    get_pending_meeting_banner: null,
    hide_banner_window: null,
    dismiss_meeting_banner: null,
    show_main_window: null,
    show_summary_window: null,
    "plugin:window|set_background_color": null,
    "plugin:event|emit": null,
    "plugin:event|emit_to": null,
  });
  for (const [cmd, handler] of Object.entries(handlers)) t.fake.handle(cmd, handler);
  const view = render(
    <ShellContext.Provider value={t.shell}>
      <MeetingBannerWindow />
    </ShellContext.Provider>,
  );
  return { t, view };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const card = () => screen.queryByRole("region", { name: "Meeting detected" });

describe("the meeting banner window", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
    vi.spyOn(console, "info").mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it("makes the page and the window transparent while mounted, and puts the page back after", async () => {
    document.body.style.setProperty("margin", "4px");
    const { t, view } = open();
    await advance(0);
    expect(document.body.style.getPropertyValue("margin")).toBe("0px");
    expect(document.body.style.getPropertyValue("overflow")).toBe("hidden");
    expect(document.documentElement.style.getPropertyValue("background")).toBe("transparent");
    expect(t.fake.invokesOf("plugin:window|set_background_color")[0]?.args).toEqual({
      label: "meeting-banner",
      value: [0, 0, 0, 0],
    });
    view.unmount();
    expect(document.body.style.getPropertyValue("margin")).toBe("4px");
    expect(document.body.style.getPropertyValue("overflow")).toBe("");
    expect(document.documentElement.style.getPropertyValue("background")).toBe("");
    document.body.style.removeProperty("margin");
  });

  it("shows a detected meeting with its texts and hides the window after 10 s", async () => {
    const { t, view } = open();
    expect(view.container.querySelector('[data-window-tree="meeting-banner"]')).not.toBeNull();
    expect(card()).toBeNull();
    act(() => t.fake.sendEvent("meeting-detected", { app: "Zoom" }));
    expect(card()?.textContent).toContain("Zoom detected");
    expect(card()?.textContent).toContain("Start notes for this meeting.");
    expect(card()?.textContent).toContain("Brisvale");
    await advance(9_900);
    expect(card()).toBeNull();
    expect(t.fake.invokesOf("hide_banner_window")).toHaveLength(1);
  });

  it("shows the banner the back end holds when it says the window was shown, or the page becomes visible", async () => {
    let pending: unknown = null;
    const { t } = open({ get_pending_meeting_banner: () => pending });
    await advance(0);
    pending = { app: "Teams" };
    act(() => t.fake.sendEvent("banner-window-shown", null));
    await advance(0);
    expect(card()?.textContent).toContain("Teams detected");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss meeting notification" }));
    await advance(0);
    pending = { app: "Google Meet" };
    const asked = t.fake.invokesOf("get_pending_meeting_banner").length;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await advance(0);
    expect(t.fake.invokesOf("get_pending_meeting_banner").length).toBeGreaterThan(asked);
    expect(card()?.textContent).toContain("Google Meet detected");
  });

  it("the close button dismisses the app shown", async () => {
    const { t } = open();
    act(() => t.fake.sendEvent("meeting-detected", { app: " Google Meet " }));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss meeting notification" }));
    expect(card()).toBeNull();
    await advance(0);
    expect(t.fake.invokesOf("dismiss_meeting_banner").map((i) => i.args)).toEqual([{ appName: "Google Meet" }]);
  });

  it("Take Notes opens the assist bar with the always-on-top setting and asks main to start", async () => {
    localStorage.setItem("customizable", JSON.stringify({ alwaysOnTop: { isEnabled: false }, autostart: {} }));
    const { t } = open();
    act(() => t.fake.sendEvent("meeting-detected", { app: "Zoom" }));
    fireEvent.click(screen.getByRole("button", { name: "Take Notes" }));
    expect(card()).toBeNull();
    await advance(0);
    expect(t.fake.invokesOf("show_main_window")[0]?.args).toEqual({ alwaysOnTop: false, startCapture: true });
    expect(t.fake.invokesOf("plugin:event|emit_to").map((i) => i.args)).toEqual([
      { target: "main", event: "request-start-capture", payload: { trigger: "banner" } },
    ]);
    act(() => t.fake.sendEvent("request-start-capture-received", { windowLabel: "main" }));
    await advance(3_000);
    expect(t.fake.invokesOf("plugin:event|emit_to")).toHaveLength(1);
  });

  it("Take Notes brings up the summary window when the assist bar cannot open", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { t } = open({ show_main_window: () => Promise.reject("Main window not found") });
    act(() => t.fake.sendEvent("meeting-detected", { app: "Zoom" }));
    fireEvent.click(screen.getByRole("button", { name: "Take Notes" }));
    await advance(0);
    expect(warn).toHaveBeenCalledWith("[MeetingBanner] assist bar did not open:", "Main window not found");
    expect(t.fake.invokesOf("show_summary_window").map((i) => i.args)).toEqual([{ force: true }]);
    await advance(3_000);
    expect(t.fake.invokesOf("plugin:event|emit_to")).toHaveLength(0);
  });

  it("stops polling when the page goes away", async () => {
    const { t, view } = open();
    await advance(1_500);
    const asked = t.fake.invokesOf("get_pending_meeting_banner").length;
    expect(asked).toBeGreaterThanOrEqual(3);
    view.unmount();
    await advance(5_000);
    expect(t.fake.invokesOf("get_pending_meeting_banner")).toHaveLength(asked);
  });
});

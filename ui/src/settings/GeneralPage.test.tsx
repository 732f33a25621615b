import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeHandler } from "../bridge/fake-transport";
import { ThemeProvider } from "../shell/ThemeProvider";
import { renderRoutes, testShell } from "../test-shell";
import GeneralPage from "./GeneralPage";
import type { Updates } from "./updates-slot";
import { replaceUpdates } from "./updates-slot";

// The update provider as the page sees it: its policy and state are set per test, and its
// actions are recorded.
const updates = { current: undefined as Updates | undefined };
const applyPolicy = vi.fn();
const startUpdate = vi.fn(() => Promise.resolve());

const newer = {
  updateAvailable: true,
  latestVersion: "1.2.0",
  currentVersion: "1.1.76",
  notes: "",
  downloadUrl: "https://brisvale.app/download/1.2.0",
  silent: false,
  mandatory: false,
  reloginRequiredVersion: null,
};

function open(answers: Record<string, unknown> = {}, handlers: Record<string, FakeHandler> = {}) {
  const t = testShell("summary", { get_app_version: "1.1.76", get_assist_windows_detectable: true, ...answers });
  for (const [cmd, handler] of Object.entries(handlers)) t.fake.handle(cmd, handler);
  const router = renderRoutes(
    t,
    [
      { path: "/settings", element: <GeneralPage /> },
      { path: "/summary", element: <p>meeting hub</p> },
    ],
    "/settings",
    (children) => <ThemeProvider>{children}</ThemeProvider>,
  );
  return { t, router };
}

const button = (name: string) => screen.getByRole("button", { name });

describe("the general settings page", () => {
  beforeEach(() => {
    replaceUpdates(() => updates.current!);
    localStorage.clear();
    applyPolicy.mockClear();
    startUpdate.mockClear();
    updates.current = {
      policy: null,
      showUpdateBadge: false,
      selfUpdate: false,
      state: { phase: "idle" },
      recheck: () => {},
      applyPolicy,
      startUpdate,
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    replaceUpdates(null);
    vi.useRealTimers();
  });

  it("chooses the theme with its cards", async () => {
    open();
    const dark = await screen.findByRole("radio", { name: "Dark" });
    expect(screen.getByRole("radio", { name: "System" }).getAttribute("aria-checked")).toBe("true");
    act(() => dark.click());
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(dark.getAttribute("aria-checked")).toBe("true");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("turns autostart off and back on, and leaves it off when the system refuses", async () => {
    const { t } = open();
    const answers: FakeHandler[] = [() => null, () => Promise.reject("no autostart folder")];
    t.fake.handle("sync_os_autostart", (args) => answers.shift()?.(args));
    const autostart = await screen.findByRole("switch", { name: "Open BrisVale when you log in" });
    expect(autostart.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(autostart);
    await waitFor(() => expect(t.fake.invokesOf("sync_os_autostart")).toHaveLength(1));
    expect(t.fake.invokesOf("sync_os_autostart")[0]?.args).toEqual({ enabled: false });
    expect(autostart.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(autostart);
    await waitFor(() => expect(t.fake.invokesOf("sync_os_autostart")).toHaveLength(2));
    await waitFor(() => expect(autostart.getAttribute("aria-checked")).toBe("false"));
    expect(JSON.parse(localStorage.getItem("customizable") ?? "{}")).toMatchObject({ autostart: { isEnabled: false } });
  });

  it("keeps the assist bar on top or not", async () => {
    const { t } = open();
    const onTop = await screen.findByRole("switch", { name: "Keep BrisVale always on top" });
    fireEvent.click(onTop);
    await waitFor(() =>
      expect(t.fake.invokesOf("set_always_on_top").map((i) => i.args)).toContainEqual({ enabled: false }),
    );
    expect(onTop.getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    ["known", () => "1.1.76", "You are currently using BrisVale version 1.1.76"],
    ["refused", () => Promise.reject("no version"), "You are currently using BrisVale version Unknown"],
    ["empty", () => "", "You are currently using BrisVale version Unknown"],
  ])("names the running version when it is %s", async (_, handler, line) => {
    open({}, { get_app_version: handler });
    expect(screen.getByText("You are currently using BrisVale version …")).toBeTruthy();
    expect(await screen.findByText(line)).toBeTruthy();
  });

  it("checks for updates, hands the answer on, and offers the update", async () => {
    const { t } = open();
    let answer: (policy: unknown) => void = () => {};
    t.fake.handle("check_update_policy", () => new Promise((resolve) => (answer = resolve)));
    await screen.findByText("You are currently using BrisVale version 1.1.76");
    expect(screen.queryByRole("button", { name: "Update" })).toBeNull();
    act(() => button("Check for updates").click());
    const checking = await screen.findByRole("button", { name: "Checking…" });
    expect(checking.hasAttribute("disabled")).toBe(true);
    expect(t.fake.invokesOf("check_update_policy")[0]?.args).toEqual({ platformOverride: null, versionOverride: null });
    act(() => answer(newer));
    await screen.findByRole("button", { name: "Check for updates" });
    expect(applyPolicy).toHaveBeenCalledWith(newer);
    expect(t.toasts.map((x) => [x.title, x.description, x.variant])).toEqual([
      ["Update available", "BrisVale 1.2.0 is ready to install.", "info"],
    ]);
    act(() => button("Update").click());
    expect(startUpdate).toHaveBeenCalledWith("https://brisvale.app/download/1.2.0");
  });

  it.each([
    ["refuses", () => Promise.reject("[network] offline")],
    ["answers nothing", () => null],
    ["answers no policy", () => ({ updateAvailable: "yes" })],
  ])("says so when the update service %s", async (_, handler) => {
    const { t } = open({}, { check_update_policy: handler });
    act(() => button("Check for updates").click());
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(t.toasts[0]).toMatchObject({
      title: "Couldn't check for updates",
      description: "We couldn't reach the update service. Please try again.",
      variant: "error",
    });
    expect(applyPolicy).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Update" })).toBeNull();
  });

  it("says the running version is the latest", async () => {
    const { t } = open({ check_update_policy: { ...newer, updateAvailable: false, latestVersion: "1.1.76" } });
    await screen.findByText("You are currently using BrisVale version 1.1.76");
    act(() => button("Check for updates").click());
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect([t.toasts[0]?.title, t.toasts[0]?.description]).toEqual([
      "You're up to date",
      "BrisVale 1.1.76 is the latest version.",
    ]);
    expect(screen.queryByRole("button", { name: "Update" })).toBeNull();
  });

  it.each([
    [{ phase: "idle" } as const, "Update", false, null],
    [{ phase: "downloading", percent: 40 } as const, "Downloading… 40%", true, null],
    [{ phase: "error", message: "The download failed." } as const, "Update", false, "The download failed."],
    [{ phase: "ready", version: "1.2.0" } as const, "Restart to update", false, null],
  ])("labels the update button of the provider's policy by the state %j", (state, label, disabled, title) => {
    updates.current = { ...updates.current!, policy: newer, state };
    open();
    const update = button(label);
    expect(update.hasAttribute("disabled")).toBe(disabled);
    expect(update.getAttribute("title")).toBe(title);
  });

  it("replays the walkthrough from the meeting hub 420 ms after going there", async () => {
    localStorage.setItem("onboarding_completed", "true");
    localStorage.setItem("onboarding_phase", "done");
    const replayed = vi.fn();
    window.addEventListener("onboarding:replay", replayed);
    const { router } = open();
    await screen.findByRole("button", { name: "Replay Walkthrough" });
    vi.useFakeTimers();
    act(() => button("Replay Walkthrough").click());
    expect(router.state.location.pathname).toBe("/summary");
    act(() => {
      vi.advanceTimersByTime(419);
    });
    expect(replayed).not.toHaveBeenCalled();
    expect(localStorage.getItem("onboarding_completed")).toBe("true");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(replayed).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("onboarding_completed")).toBeNull();
    expect(localStorage.getItem("onboarding_phase")).toBe("hub");
    window.removeEventListener("onboarding:replay", replayed);
  });

  it("offers no macOS permissions row on Linux", async () => {
    open();
    await screen.findByRole("heading", { name: "General Settings" });
    expect(screen.queryByText("macOS permissions")).toBeNull();
  });
});

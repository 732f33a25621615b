import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { ThemeProvider } from "../shell/ThemeProvider";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import { SummaryTitleBar } from "./SummaryTitleBar";
import { frameCommands } from "./window-frame";

const ada = { id: "u1", name: "Ada Lovelace", email: "ada@example.com", avatar_url: null };
const frameCommandNames: string[] = Object.values(frameCommands);

interface MountOptions {
  user?: unknown;
  platform?: string;
  answers?: Record<string, unknown>;
}

function mount({ user = ada, platform = "linux", answers = {} }: MountOptions = {}) {
  const t = testShell(
    "summary",
    {
      get_current_user: user,
      get_backend_url: "https://api.brisvale.example",
      "plugin:event|emit": null,
      ...Object.fromEntries(frameCommandNames.map((cmd) => [cmd, null])),
      [frameCommands.isMaximized]: false,
      ...answers,
    },
    platform,
  );
  render(
    <ShellContext.Provider value={t.shell}>
      <ThemeProvider>
        <AppStateProvider>
          <SummaryTitleBar />
        </AppStateProvider>
      </ThemeProvider>
    </ShellContext.Provider>,
  );
  // The window commands sent so far, in order (the maximized question left out).
  const sent = () =>
    t.fake.invokes
      .filter((i) => frameCommandNames.includes(i.cmd) && i.cmd !== frameCommands.isMaximized)
      .map((i) => ({ cmd: i.cmd, args: i.args }));
  const settled = async () => {
    await waitFor(() => expect(t.fake.invokesOf("get_current_user")).toHaveLength(1));
    await act(() => Promise.resolve());
  };
  return { ...t, sent, settled };
}

const label = { label: "summary" };
const bar = () => document.querySelector("header.bv-tb") as HTMLElement;
const windowButtons = () =>
  screen.queryAllByRole("button", { name: /window$/ }).map((button) => button.getAttribute("aria-label"));
const grips = () => [...document.querySelectorAll("[data-edge]")].map((grip) => grip.getAttribute("data-edge"));

describe("the summary window's frame", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    history.replaceState(null, "", "/summary");
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    { platform: "linux", user: ada, buttons: ["Minimize window", "Maximize window", "Close window"], grips: 8 },
    { platform: "linux", user: null, buttons: ["Minimize window", "Close window"], grips: 0 },
    { platform: "windows", user: ada, buttons: ["Minimize window", "Maximize window", "Close window"], grips: 8 },
    { platform: "macos", user: ada, buttons: [], grips: 0 },
    { platform: "macos", user: null, buttons: [], grips: 0 },
  ])("on $platform, signed in: $user.name, shows $buttons and $grips grips", async (c) => {
    const t = mount({ platform: c.platform, user: c.user });
    await t.settled();
    expect(windowButtons()).toEqual(c.buttons);
    expect(grips()).toHaveLength(c.grips);
  });

  it("minimizes, toggles maximize and hides the window from its buttons", async () => {
    const t = mount();
    await t.settled();
    const before = t.sent().length;
    for (const name of ["Minimize window", "Maximize window", "Close window"]) {
      act(() => screen.getByRole("button", { name }).click());
    }
    expect(t.sent().slice(before)).toEqual([
      { cmd: frameCommands.minimize, args: label },
      { cmd: frameCommands.toggleMaximize, args: label },
      { cmd: frameCommands.hide, args: label },
    ]);
  });

  it("offers to restore while the window is maximized, asking again when it resizes", async () => {
    const t = mount({ answers: { [frameCommands.isMaximized]: true } });
    expect(await screen.findByRole("button", { name: "Restore window" })).toBeTruthy();
    t.fake.handle(frameCommands.isMaximized, () => false);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(await screen.findByRole("button", { name: "Maximize window" })).toBeTruthy();
  });

  it("a grip hands a left press to the window manager as a resize from its edge", async () => {
    const t = mount();
    await t.settled();
    const before = t.sent().length;
    const grip = (edge: string) => document.querySelector(`[data-edge="${edge}"]`) as HTMLElement;
    fireEvent.mouseDown(grip("SouthEast"), { button: 0 });
    fireEvent.mouseDown(grip("North"), { button: 2 });
    fireEvent.mouseDown(grip("West"), { button: 0 });
    expect(t.sent().slice(before)).toEqual([
      { cmd: frameCommands.startResizeDragging, args: { ...label, value: "SouthEast" } },
      { cmd: frameCommands.startResizeDragging, args: { ...label, value: "West" } },
    ]);
  });

  describe("what sign-in allows", () => {
    const signedIn = [
      { cmd: frameCommands.setResizable, args: { ...label, value: true } },
      { cmd: frameCommands.setMaximizable, args: { ...label, value: true } },
    ];
    const signedOut = [
      { cmd: frameCommands.unmaximize, args: label },
      { cmd: frameCommands.setResizable, args: { ...label, value: false } },
      { cmd: frameCommands.setMaximizable, args: { ...label, value: false } },
    ];
    const withoutBackground = (sent: { cmd: string }[]) => sent.filter((s) => s.cmd !== frameCommands.setBackground);

    it.each([
      { name: "signed in", platform: "linux", user: ada, expected: signedIn },
      { name: "signed out", platform: "linux", user: null, expected: signedOut },
      {
        name: "signed out on macOS",
        platform: "macos",
        user: null,
        expected: [{ cmd: frameCommands.setFullscreen, args: { ...label, value: false } }, ...signedOut],
      },
    ])("$name", async (c) => {
      const t = mount({ platform: c.platform, user: c.user });
      await t.settled();
      await waitFor(() => expect(withoutBackground(t.sent())).toEqual(c.expected));
    });

    it("nothing is sent before the user is known", () => {
      const t = mount({ answers: { get_current_user: new Promise(() => {}) } });
      expect(withoutBackground(t.sent())).toEqual([]);
    });

    it("follows a sign-out, and a failed step does not stop the others", async () => {
      const t = mount();
      await t.settled();
      await waitFor(() => expect(withoutBackground(t.sent())).toEqual(signedIn));
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      t.fake.handle(frameCommands.unmaximize, () => Promise.reject("window `summary` not found"));
      act(() => t.fake.sendEvent("auth:logged_out"));
      await waitFor(() => expect(withoutBackground(t.sent())).toEqual([...signedIn, ...signedOut]));
      expect(warn).toHaveBeenCalledWith("[TitleBar] plugin:window|unmaximize failed:", "window `summary` not found");
      expect(windowButtons()).toEqual(["Minimize window", "Close window"]);
      expect(grips()).toEqual([]);
    });
  });

  it("gives the window and the page the theme's background", async () => {
    localStorage.setItem("theme", "light");
    const t = mount();
    await t.settled();
    const backgrounds = () => t.fake.invokesOf(frameCommands.setBackground).map((i) => i.args);
    expect(backgrounds()).toEqual([{ ...label, value: [255, 255, 255, 255] }]);
    expect(document.documentElement.style.backgroundColor).toBe("rgb(255, 255, 255)");

    act(() => screen.getByRole("button", { name: "Account menu" }).focus());
    fireEvent.keyDown(screen.getByRole("button", { name: "Account menu" }), { key: "Enter" });
    act(() => screen.getByRole("menuitemcheckbox", { name: "Dark Mode" }).click());
    expect(backgrounds()).toEqual([
      { ...label, value: [255, 255, 255, 255] },
      { ...label, value: [17, 17, 19, 255] },
    ]);
    expect(document.documentElement.style.backgroundColor).toBe("rgb(17, 17, 19)");
  });

  describe("presses on the bar", () => {
    const drags = (t: ReturnType<typeof mount>) =>
      t.sent().filter((s) => s.cmd === frameCommands.startDragging || s.cmd === frameCommands.toggleMaximize);
    const drag = { cmd: frameCommands.startDragging, args: label };
    const toggle = { cmd: frameCommands.toggleMaximize, args: label };

    it.each([
      { gap: 0, second: toggle },
      { gap: 499, second: toggle },
      { gap: 500, second: toggle },
      { gap: 501, second: drag },
      { gap: 2000, second: drag },
    ])("a second press $gap ms after the first: $second.cmd", async ({ gap, second }) => {
      const t = mount();
      await t.settled();
      vi.useFakeTimers();
      fireEvent.mouseDown(bar(), { button: 0 });
      vi.advanceTimersByTime(gap);
      fireEvent.mouseDown(bar(), { button: 0 });
      expect(drags(t)).toEqual([drag, second]);
    });

    it("a press that toggled does not start another pair", async () => {
      const t = mount();
      await t.settled();
      vi.useFakeTimers();
      for (let i = 0; i < 3; i += 1) {
        fireEvent.mouseDown(bar(), { button: 0 });
        vi.advanceTimersByTime(100);
      }
      expect(drags(t)).toEqual([drag, toggle, drag]);
    });

    it("signed out, quick presses only drag", async () => {
      const t = mount({ user: null });
      await t.settled();
      vi.useFakeTimers();
      fireEvent.mouseDown(bar(), { button: 0 });
      vi.advanceTimersByTime(100);
      fireEvent.mouseDown(bar(), { button: 0 });
      expect(drags(t)).toEqual([drag, drag]);
    });

    it("only left presses outside the no-drag elements move the window", async () => {
      const t = mount();
      await t.settled();
      vi.useFakeTimers();
      const press = (target: Element, button = 0) => {
        fireEvent.mouseDown(target, { button });
        vi.advanceTimersByTime(1000);
      };
      press(screen.getByRole("button", { name: "Back" }));
      press(screen.getByRole("button", { name: "Meetings" }));
      press(screen.getByRole("combobox", { name: "Search everything" }));
      press(screen.getByRole("button", { name: "Account menu" }));
      press(screen.getByRole("button", { name: "Minimize window" }));
      press(bar(), 2);
      expect(drags(t)).toEqual([]);

      press(bar());
      press(document.querySelector(".bv-tb__start") as HTMLElement);
      expect(drags(t)).toEqual([drag, drag]);
    });

    it("a press inside the open user menu, drawn outside the bar, is the menu's", async () => {
      const t = mount();
      await t.settled();
      const trigger = screen.getByRole("button", { name: "Account menu" });
      act(() => trigger.focus());
      fireEvent.keyDown(trigger, { key: "Enter" });
      const menu = await screen.findByRole("menu");
      expect(bar().contains(menu)).toBe(false);
      fireEvent.mouseDown(menu, { button: 0 });
      expect(drags(t)).toEqual([]);
    });
  });
});

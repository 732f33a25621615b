import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWeb } from "../lumivar/browser/fake-browser";
import { meetingPagesKey, readPages, writePages } from "../lumivar/browser/meeting-pages";
import { settleMs } from "../lumivar/browser/visibility";
import { windowBrowser } from "../lumivar/browser/window-browser";
import { ShellContext } from "../shell/ShellContext";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import { MeetingBar } from "./MeetingBar";
import { meetingRuntime } from "./runtime";

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

// The assist bar on a window whose browser holds the tabs `build` adds. With `pageClock`
// the browser section is made up front, its settle delay on the test's own clock;
// otherwise nothing but the bar itself touches the browser. `meeting(card)` makes the
// window's meeting captured under that card id (null: the meeting ended), as the meeting
// controller tells its listeners.
function renderBar(build: (web: FakeWeb) => void = () => {}, pageClock = false) {
  const t = testShell("main", { dev_log: null });
  t.fake.handle("plugin:window|get_all_windows", () => Promise.reject("no windows"));
  const web = new FakeWeb(t.fake);
  build(web);
  const timers: { run: () => void; ms: number }[] = [];
  if (pageClock)
    windowBrowser(t.shell, {
      setTimer: (run, ms) => {
        const timer = { run, ms };
        timers.push(timer);
        return timer;
      },
      clearTimer: (timer) => {
        const at = timers.indexOf(timer as { run: () => void; ms: number });
        if (at >= 0) timers.splice(at, 1);
      },
    });
  const { controller } = meetingRuntime(t.shell);
  const view = controller.view.bind(controller);
  let capturing = false;
  vi.spyOn(controller, "view").mockImplementation(() => ({ ...view(), capturing }));
  render(
    <ShellContext.Provider value={t.shell}>
      <AppStateProvider>
        <MeetingBar />
      </AppStateProvider>
    </ShellContext.Provider>,
  );
  const meeting = async (card: string | null) => {
    act(() => {
      capturing = card !== null;
      if (card !== null)
        controller.card = { id: card, title: "", messages: [], createdAt: 0, updatedAt: 0, meetingId: null };
      controller.changed();
    });
    await settle();
    await settle();
  };
  const elapse = async (ms: number) => {
    for (const timer of timers.filter((x) => x.ms <= ms)) {
      timers.splice(timers.indexOf(timer), 1);
      act(() => timer.run());
    }
    await settle();
  };
  return { t, web, meeting, elapse };
}

const saved = (t: ReturnType<typeof testShell>) =>
  readPages(t.shell.store.get(meetingPagesKey)).map((entry) => [entry.id, entry.urls]);

describe("the browser's pages from the assist bar's start", () => {
  it("saves and closes the pages when a meeting ends, though the Lumivar tab was never opened", async () => {
    const s = renderBar((w) => w.add({ id: "a", url: "https://a.example/" }, { id: "b", url: "about:blank" }));
    await s.meeting("card-1");
    expect(s.web.calls("web_close")).toEqual([]);
    await s.meeting(null);
    expect(saved(s.t)).toEqual([["card-1", ["https://a.example/"]]]);
    expect(s.web.calls("web_close")).toEqual([{ id: "a" }, { id: "b" }]);
    expect(s.web.tabs).toEqual([]);
    expect(screen.queryByRole("tablist", { name: "Lumivar sections" })).toBeNull();
  });

  it("opens a starting meeting's saved pages again, in order", async () => {
    const s = renderBar();
    const urls = ["https://a.example/", "https://b.example/"];
    s.t.shell.store.set(meetingPagesKey, writePages([{ id: "card-2", urls, at: 1 }]));
    await s.meeting("card-2");
    expect(s.web.calls("web_open")).toEqual(urls.map((url) => ({ url })));
    expect(saved(s.t)).toEqual([]);
  });

  it("leaves the saved pages closed for a meeting starting while Lumivar is off", async () => {
    localStorage.setItem("lumivar_enabled", "false");
    const s = renderBar();
    s.t.shell.store.set(meetingPagesKey, writePages([{ id: "card-3", urls: ["https://a.example/"], at: 1 }]));
    await s.meeting("card-3");
    expect(s.web.calls("web_open")).toEqual([]);
    expect(saved(s.t)).toEqual([["card-3", ["https://a.example/"]]]);
  });
});

describe("the panel folding away over the browser", () => {
  // The page area measures as a real box, everything else as an empty one.
  function measurePageArea() {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const box = this.classList.contains("bv-web__page")
        ? { left: 8, top: 120, width: 480, height: 360 }
        : { left: 0, top: 0, width: 0, height: 0 };
      return { ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height } as DOMRect;
    });
  }

  async function showPage() {
    measurePageArea();
    const s = renderBar((w) => w.add({ id: "a" }), true);
    fireEvent.click(screen.getByRole("button", { name: "Chat" }));
    fireEvent.click(screen.getByRole("tab", { name: "Lumivar" }));
    fireEvent.click(screen.getByRole("tab", { name: "Browser" }));
    await settle();
    await settle();
    await s.elapse(settleMs);
    expect(s.web.visibility()).toEqual([false, true]);
    return s;
  }

  const panel = () => screen.queryByRole("region", { name: "Assist panel" });

  it("hides the page first and folds only once the back end answered", async () => {
    const s = await showPage();
    let answer: () => void = () => {};
    s.web.fake.handle("web_set_visible", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    fireEvent.click(screen.getByRole("button", { name: "Chat" }));
    await settle();
    expect(s.web.visibility()).toEqual([false, true, false]);
    expect(panel()).not.toBeNull();
    act(() => answer());
    await settle();
    expect(panel()).toBeNull();
    expect(s.web.visibility()).toEqual([false, true, false]);
  });

  it("stays, showing the page again, when opened again while the page is being hidden", async () => {
    const s = await showPage();
    let answer: () => void = () => {};
    s.web.fake.handle("web_set_visible", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    fireEvent.click(screen.getByRole("button", { name: "Chat" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Chat" }));
    await settle();
    act(() => answer());
    await settle();
    expect(panel()).not.toBeNull();
    expect(screen.getByRole("tablist", { name: "Browser tabs" })).toBeTruthy();
    expect(s.web.visibility()).toEqual([false, true, false, true]);
  });
});

describe("the bar's own controls", () => {
  it("the logo opens the summary window, forced", async () => {
    const s = renderBar();
    fireEvent.click(screen.getByRole("button", { name: "Open Brisvale" }));
    await settle();
    expect(s.t.fake.invokesOf("show_summary_window").map((i) => i.args)).toEqual([{ force: true }]);
  });

  it("the hide button hides the window and marks the bar hidden for the hub", async () => {
    const s = renderBar();
    s.t.fake.handle("hide_current_window", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Hide bar" }));
    await settle();
    expect(s.t.fake.invokesOf("hide_current_window")).toHaveLength(1);
    expect(sessionStorage.getItem("assist-panel-open-before-hide")).toBe("0");
    expect(localStorage.getItem("app_bar_hidden")).toBe("true");
  });

  it("the settings menu grows the collapsed window to 440 first, and its slider fades the bar", async () => {
    const s = renderBar();
    const heights: unknown[] = [];
    s.t.fake.handle("plugin:window|outer_position", () => ({ x: 480, y: 54 }));
    s.t.fake.handle("plugin:window|outer_size", () => ({ width: 640, height: 90 }));
    s.t.fake.handle("plugin:window|scale_factor", () => 1);
    s.t.fake.handle("set_window_height", (args) => heights.push(args.height));
    // The collapsed bar's window.
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(90);
    fireEvent.click(screen.getByRole("button", { name: "Bar settings" }));
    expect(screen.queryByRole("dialog", { name: "Bar settings" })).toBeNull();
    const slider = await screen.findByRole("slider");
    expect(heights).toEqual([440]);
    expect(slider.getAttribute("aria-valuetext")).toBe("100%");
    fireEvent.change(slider, { target: { value: "50" } });
    expect(localStorage.getItem("bv_window_opacity_v4")).toBe("0.8");
    const cluster = screen
      .getByRole("main", { name: "Assist bar" })
      .querySelector("[data-assist-cluster]") as HTMLElement;
    expect(cluster.style.opacity).toBe("0.8");
    expect(screen.getByText("50%")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Bar settings" })).toBeNull();
  });

  it("the height grip shows at the bottom of the panel during a meeting", async () => {
    const s = renderBar();
    expect(screen.queryByRole("separator", { name: "Drag to resize" })).toBeNull();
    await s.meeting("card-4");
    expect(screen.getByRole("separator", { name: "Drag to resize" })).toBeTruthy();
  });
});

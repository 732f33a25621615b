import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ShellContext } from "../../shell/ShellContext";
import { testShell } from "../../test-shell";
import { LumivarPanel } from "../LumivarPanel";
import { windowTerminal } from "../terminal/window-terminal";
import { FakeWeb } from "./fake-browser";
import { settleMs } from "./visibility";
import { windowBrowser } from "./window-browser";

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const pageBox = { left: 8, top: 120, width: 480, height: 360 };

// The page area measures as `pageBox`; everything else as an empty box.
function measurePageArea() {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const box = this.classList.contains("bv-web__page") ? pageBox : { left: 0, top: 0, width: 0, height: 0 };
    return { ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height } as DOMRect;
  });
}

function renderPanel(build: (web: FakeWeb) => void = () => {}) {
  const t = testShell("main");
  t.fake.handle("plugin:window|get_all_windows", () => Promise.reject("no windows"));
  const web = new FakeWeb(t.fake);
  build(web);
  // The settle delay runs on the test's own clock.
  const timers: { run: () => void; ms: number }[] = [];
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
  windowTerminal(t.shell, { origin: () => "general\n" });
  const view = render(
    <ShellContext.Provider value={t.shell}>
      <LumivarPanel />
    </ShellContext.Provider>,
  );
  const elapse = async (ms: number) => {
    for (const timer of timers.filter((x) => x.ms <= ms)) {
      timers.splice(timers.indexOf(timer), 1);
      act(() => timer.run());
    }
    await settle();
  };
  const openBrowser = async () => {
    fireEvent.click(screen.getByRole("tab", { name: "Browser" }));
    await settle();
    await settle();
  };
  return { t, web, view, elapse, openBrowser };
}

const strip = () => screen.getByRole("tablist", { name: "Browser tabs" });
const tabNames = () =>
  within(strip())
    .queryAllByRole("tab")
    .map((tab) => tab.textContent);
const field = () => screen.getByRole<HTMLInputElement>("textbox", { name: "Address" });

describe("the browser section", () => {
  it("sits third in the Lumivar sections and opens a tab the first time it shows none", async () => {
    const s = renderPanel();
    const sections = within(screen.getByRole("tablist", { name: "Lumivar sections" }));
    expect(sections.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["Terminal", "Files", "Browser"]);
    await s.openBrowser();
    expect(s.web.calls("web_open")).toEqual([{ url: null }]);
    expect(tabNames()).toEqual(["start.example"]);
    expect(field().value).toBe("https://start.example/");
  });

  it("shows each tab's title with it as tooltip, switches and closes tabs", async () => {
    const s = renderPanel((w) =>
      w.add(
        { id: "a", title: "Release notes", url: "https://www.example.com/notes" },
        { id: "b", url: "https://www.docs.example.org/" },
        { id: "c", url: "about:blank" },
      ),
    );
    await s.openBrowser();
    expect(tabNames()).toEqual(["Release notes", "docs.example.org", "New tab"]);
    const notes = within(strip()).getByRole("tab", { name: "Release notes" });
    expect(notes.getAttribute("title")).toBe("Release notes");
    fireEvent.click(notes);
    await settle();
    expect(s.web.calls("web_activate")).toEqual([{ id: "a" }]);
    expect(notes.getAttribute("aria-selected")).toBe("true");
    expect(field().value).toBe("https://www.example.com/notes");

    const closeOf = (name: string) =>
      within(within(strip()).getByRole("tab", { name }).parentElement!).getByRole("button", { name: "Close tab" });
    fireEvent.click(closeOf("docs.example.org"));
    await settle();
    fireEvent(
      within(strip()).getByRole("tab", { name: "New tab" }).parentElement!,
      new MouseEvent("auxclick", { bubbles: true, button: 1 }),
    );
    await settle();
    expect(s.web.calls("web_close")).toEqual([{ id: "b" }, { id: "c" }]);
    expect(tabNames()).toEqual(["Release notes"]);
  });

  it("follows title and address changes of the pages", async () => {
    const s = renderPanel((w) => w.add({ id: "a", url: "https://a.example/" }));
    await s.openBrowser();
    act(() => s.web.change("a", { title: "Weather", url: "https://a.example/weather", loading: false }));
    expect(tabNames()).toEqual(["Weather"]);
    expect(field().value).toBe("https://a.example/weather");
  });

  it("sends the typed address for the selected tab and leaves the field", async () => {
    const s = renderPanel((w) => w.add({ id: "a", url: "https://a.example/" }));
    await s.openBrowser();
    const input = field();
    expect(input.placeholder).toBe("Search or type a web address");
    // A click into the field selects the whole address, and its mouse-up keeps it so.
    fireEvent.mouseDown(input);
    act(() => input.focus());
    fireEvent.focus(input);
    expect(fireEvent.mouseUp(input)).toBe(false);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "https://a.example/".length]);
    // Later clicks inside the focused field place the caret as usual.
    fireEvent.mouseDown(input);
    expect(fireEvent.mouseUp(input)).toBe(true);
    fireEvent.change(input, { target: { value: "weather in lisbon" } });
    expect(input.value).toBe("weather in lisbon");
    fireEvent.submit(input);
    await settle();
    expect(s.web.calls("web_go")).toEqual([{ id: "a", input: "weather in lisbon" }]);
    expect(document.activeElement).not.toBe(input);
    expect(input.value).toBe("https://a.example/");
  });

  it.each([
    ["Back", "web_back"],
    ["Forward", "web_forward"],
    ["Reload", "web_reload"],
    ["Open in your browser", "web_open_outside"],
  ])("%s acts on the selected tab", async (name, cmd) => {
    const s = renderPanel((w) => w.add({ id: "a" }, { id: "b" }));
    await s.openBrowser();
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
    expect(s.web.calls(cmd)).toEqual([{ id: "b" }]);
  });

  it("warns that a page opened outside is seen in screen sharing", async () => {
    const s = renderPanel((w) => w.add({ id: "a" }));
    expect(screen.queryByRole("button", { name: "Open in your browser" })).toBeNull();
    await s.openBrowser();
    expect(screen.getByRole("button", { name: "Open in your browser" }).getAttribute("title")).toBe(
      "Open this page in your browser (visible in screen sharing)",
    );
  });

  it("shows a failed command in the error line until dismissed", async () => {
    const s = renderPanel((w) => w.add({ id: "a" }));
    s.web.fake.handle("web_reload", () => Promise.reject("This tab is closed."));
    await s.openBrowser();
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("This tab is closed.");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("offers to try again when the first tab cannot open, then offers a new tab once all are closed", async () => {
    const s = renderPanel();
    s.web.openFails = "Brisvale's window isn't ready yet.";
    await s.openBrowser();
    expect(screen.getByRole("alert").textContent).toBe("Brisvale's window isn't ready yet.");
    s.web.openFails = undefined;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(document.querySelector(".bv-web__page .bv-spinner")).not.toBeNull();
    await settle();
    expect(tabNames()).toEqual(["start.example"]);
    fireEvent.click(screen.getByRole("button", { name: "Close tab" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Open a new tab" }));
    await settle();
    expect(s.web.calls("web_open")).toHaveLength(3);
    expect(tabNames()).toEqual(["start.example"]);
  });

  it("reports the page area and shows the page once it has been still", async () => {
    measurePageArea();
    const s = renderPanel((w) => w.add({ id: "a" }));
    await s.openBrowser();
    expect(s.web.calls("web_layout")).toEqual([{ x: 8, y: 120, width: 480, height: 360 }]);
    expect(s.web.visibility()).toEqual([false]);
    await s.elapse(settleMs);
    expect(s.web.visibility()).toEqual([false, true]);
  });

  it("hides the page while a menu is open over it", async () => {
    measurePageArea();
    const s = renderPanel((w) => w.add({ id: "a" }));
    await s.openBrowser();
    await s.elapse(settleMs);
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    document.body.append(menu);
    await settle();
    expect(s.web.visibility()).toEqual([false, true, false]);
    menu.remove();
    await settle();
    expect(s.web.visibility()).toEqual([false, true, false, true]);
  });

  it("hides the page before another section shows", async () => {
    measurePageArea();
    const s = renderPanel((w) => w.add({ id: "a" }));
    await s.openBrowser();
    await s.elapse(settleMs);
    let answer: () => void = () => {};
    s.web.fake.handle("web_set_visible", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    fireEvent.click(screen.getByRole("tab", { name: "Files" }));
    await settle();
    expect(s.web.visibility()).toEqual([false, true, false]);
    expect(screen.getByRole("tablist", { name: "Browser tabs" })).toBeTruthy();
    act(() => answer());
    await settle();
    expect(screen.queryByRole("tablist", { name: "Browser tabs" })).toBeNull();
    expect(screen.getByRole("tab", { name: "Files" }).getAttribute("aria-selected")).toBe("true");
  });

  it("hides the page when the panel goes away", async () => {
    measurePageArea();
    const s = renderPanel((w) => w.add({ id: "a" }));
    await s.openBrowser();
    await s.elapse(settleMs);
    s.view.unmount();
    await settle();
    expect(s.web.visibility()).toEqual([false, true, false]);
  });
});

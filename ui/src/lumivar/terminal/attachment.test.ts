import { describe, expect, it, vi } from "vitest";
import { createBridge } from "../../bridge";
import { FakeTransport } from "../../bridge/fake-transport";
import { endedNoticeText, TermAttachment } from "./attachment";
import { FakeTerms, FakeWidget } from "./fake-terminal";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Timers run when the test says so.
class Timers {
  readonly due = new Map<number, { callback: () => void; ms: number }>();
  #n = 0;
  set = (callback: () => void, ms: number): unknown => {
    this.due.set(++this.#n, { callback, ms });
    return this.#n;
  };
  clear = (handle: unknown): void => void this.due.delete(handle as number);
  runAll(): void {
    const due = [...this.due.values()];
    this.due.clear();
    for (const timer of due) timer.callback();
  }
}

function setup(options: { platform?: string; scrollback?: string; exited?: boolean } = {}) {
  const fake = new FakeTransport({ label: "main" });
  const terms = new FakeTerms(fake).add({ id: "t1", exited: options.exited ?? false }, options.scrollback ?? "");
  const bridge = createBridge(fake);
  const widget = new FakeWidget();
  const timers = new Timers();
  const errors: string[] = [];
  const logs: string[] = [];
  const onEnded = vi.fn();
  const output: string[] = [];
  const writeText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
  const attachment = new TermAttachment({
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    widget,
    id: "t1",
    platform: options.platform ?? "linux",
    setTimer: timers.set,
    clearTimer: timers.clear,
    writeText,
    showError: (text) => errors.push(text),
    onEnded,
    onOutput: (data) => output.push(data),
    log: (line) => logs.push(line),
  });
  return { fake, terms, widget, timers, errors, logs, onEnded, output, writeText, attachment };
}

const argsOf = (fake: FakeTransport, cmd: string) => fake.invokesOf(cmd).map((i) => i.args);

describe("attaching", () => {
  it("attaches at the fitted size and replays the scrollback without cursor-position requests", async () => {
    const s = setup({ scrollback: "\x1b[6nuser@host:~$ ls\r\n\x1b[6na.txt" });
    s.widget.fits = { rows: 30, cols: 100 };
    await s.attachment.start();
    expect(argsOf(s.fake, "lumivar_term_attach")).toEqual([
      { id: "t1", rows: 30, cols: 100, onOutput: { __channel: expect.any(Number) as number } },
    ]);
    expect(s.widget.written).toEqual(["user@host:~$ ls\r\na.txt"]);
    expect(s.attachment.view).toBe(1);
  });

  it("holds output frames until the replay is written, then writes them in order, untouched", async () => {
    const s = setup({ scrollback: "old " });
    s.widget.held = [];
    const started = s.attachment.start();
    await settle();
    s.terms.send("t1", { type: "data", data: "new \x1b[6n" });
    s.terms.send("t1", { type: "data", data: "more" });
    await started;
    expect(s.widget.written).toEqual(["old "]);
    s.widget.release();
    s.terms.send("t1", { type: "data", data: "!" });
    expect(s.widget.text()).toBe("old new \x1b[6nmore!");
  });

  it("hands on the output that arrives live, not the replayed scrollback", async () => {
    const s = setup({ scrollback: "API Error: 401 from an hour ago" });
    s.widget.held = [];
    const started = s.attachment.start();
    await settle();
    s.terms.send("t1", { type: "data", data: "early" });
    await started;
    s.widget.release();
    s.terms.send("t1", { type: "data", data: "late" });
    s.terms.send("t1", { type: "exit" });
    expect(s.output).toEqual(["early", "late"]);
  });

  it("writes the end notice once on an exit frame and says the tab ended", async () => {
    const s = setup();
    await s.attachment.start();
    s.terms.send("t1", { type: "exit" });
    expect(s.widget.text()).toBe(endedNoticeText);
    expect(endedNoticeText).toContain("\x1b[90m[This tab has ended. Close it or open a new one.]");
    expect(s.onEnded).toHaveBeenCalledTimes(1);
    expect(s.attachment.ended).toBe(true);
  });

  it("treats a tab that ended before the attach as ended, even if an exit frame follows", async () => {
    const s = setup({ scrollback: "bye\r\n", exited: true });
    await s.attachment.start();
    s.terms.send("t1", { type: "exit" });
    expect(s.widget.written).toEqual(["bye\r\n", endedNoticeText]);
    expect(s.onEnded).toHaveBeenCalledTimes(1);
  });

  it("shows an attach failure as an error", async () => {
    const s = setup();
    s.fake.handle("lumivar_term_attach", () => {
      throw "this terminal tab is no longer open";
    });
    await s.attachment.start();
    expect(s.errors).toEqual(["this terminal tab is no longer open"]);
    expect(s.widget.written).toEqual([]);
  });

  it("detaches its own view when it goes away, also when the attach answer comes later", async () => {
    const s = setup();
    await s.attachment.start();
    s.attachment.dispose();
    s.attachment.dispose();
    await settle();
    expect(argsOf(s.fake, "lumivar_term_detach")).toEqual([{ id: "t1", view: 1 }]);
    expect(s.terms.send("t1", { type: "data", data: "x" })).toBe(false);

    const late = setup({ scrollback: "never shown" });
    const started = late.attachment.start();
    late.attachment.dispose();
    await started;
    await settle();
    expect(argsOf(late.fake, "lumivar_term_detach")).toEqual([{ id: "t1", view: 1 }]);
    expect(late.widget.written).toEqual([]);
  });
});

describe("typing", () => {
  it("sends input in typing order, one call after another", async () => {
    const s = setup();
    await s.attachment.start();
    const answers: ((value: unknown) => void)[] = [];
    s.fake.handle("lumivar_term_write", () => new Promise((resolve) => answers.push(resolve)));
    s.widget.type("l");
    s.widget.type("s");
    s.widget.type("\r");
    await settle();
    expect(argsOf(s.fake, "lumivar_term_write")).toEqual([{ id: "t1", data: "l" }]);
    answers.shift()?.(null);
    await settle();
    answers.shift()?.(null);
    await settle();
    answers.shift()?.(null);
    await s.attachment.typed();
    expect(argsOf(s.fake, "lumivar_term_write").map((a) => a.data)).toEqual(["l", "s", "\r"]);
  });

  it("shows the input guard's refusal and failures as errors, and goes on", async () => {
    const s = setup();
    await s.attachment.start();
    const replies: (() => unknown)[] = [
      () => "That line was not sent.",
      () => null,
      () => Promise.reject("the terminal has exited"),
    ];
    s.fake.handle("lumivar_term_write", () => replies.shift()?.());
    s.widget.type("rm -rf /\r");
    s.widget.type("a");
    s.widget.type("b");
    await s.attachment.typed();
    expect(s.errors).toEqual(["That line was not sent.", "the terminal has exited"]);
  });

  it("sends nothing to a tab that has ended", async () => {
    const s = setup();
    await s.attachment.start();
    s.terms.send("t1", { type: "exit" });
    s.widget.type("x");
    await s.attachment.typed();
    expect(s.fake.invokesOf("lumivar_term_write")).toEqual([]);
  });
});

describe("resizing", () => {
  it("refits 120 ms after the last change, while visible, and tells the back end of new sizes only", async () => {
    const s = setup();
    await s.attachment.start();
    s.attachment.setVisible(true);
    expect([...s.timers.due.values()].map((t) => t.ms)).toEqual([120]);
    s.widget.fits = { rows: 40, cols: 120 };
    s.attachment.hostResized();
    s.attachment.hostResized();
    expect(s.timers.due.size).toBe(1);
    s.timers.runAll();
    s.attachment.hostResized();
    s.timers.runAll();
    s.attachment.setVisible(false);
    s.widget.fits = { rows: 10, cols: 20 };
    s.attachment.hostResized();
    s.timers.runAll();
    await settle();
    expect(argsOf(s.fake, "lumivar_term_resize")).toEqual([{ id: "t1", rows: 40, cols: 120 }]);
  });

  it("takes a size found while the attach was on its way once it is attached", async () => {
    const s = setup();
    s.attachment.setVisible(true);
    const started = s.attachment.start();
    s.widget.fits = { rows: 50, cols: 90 };
    s.timers.runAll();
    await started;
    await settle();
    expect(argsOf(s.fake, "lumivar_term_resize")).toEqual([{ id: "t1", rows: 50, cols: 90 }]);
  });

  it("logs a failed resize instead of showing it", async () => {
    const s = setup();
    await s.attachment.start();
    s.terms.tabs.length = 0;
    s.attachment.setVisible(true);
    s.widget.fits = { rows: 5, cols: 5 };
    s.timers.runAll();
    await settle();
    expect(s.errors).toEqual([]);
    expect(s.logs).toEqual(["[Lumivar] resize of t1 failed"]);
  });
});

describe("copy and paste", () => {
  it("copies the selection through the back end, clears it and tells the back end a copy happened", async () => {
    const s = setup();
    s.fake.handle("fs_clipboard_set_text", () => null);
    s.fake.handle("release_home_after_copy", () => null);
    await s.attachment.start();
    s.widget.selected = "a.txt";
    expect(s.widget.press({ key: "c", ctrlKey: true })).toEqual({ handled: false, prevented: true });
    await settle();
    await settle();
    expect(argsOf(s.fake, "fs_clipboard_set_text")).toEqual([{ text: "a.txt" }]);
    expect(s.fake.invokesOf("release_home_after_copy")).toHaveLength(1);
    expect(s.widget.selected).toBe("");
    expect(s.widget.press({ key: "c", ctrlKey: true })).toEqual({ handled: true, prevented: false });
  });

  it("falls back to the page clipboard, and shows the error when both fail", async () => {
    const s = setup();
    s.fake.handle("fs_clipboard_set_text", () => {
      throw "Couldn't copy to the clipboard: not found";
    });
    await s.attachment.start();
    s.widget.selected = "one";
    await s.attachment.copy();
    expect(s.writeText).toHaveBeenCalledWith("one");
    expect(s.errors).toEqual([]);
    s.writeText.mockRejectedValueOnce(new Error("denied"));
    s.widget.selected = "two";
    await s.attachment.copy();
    expect(s.errors).toEqual(["Couldn't copy to the clipboard: not found"]);
  });

  it("pastes the system clipboard's text into the widget, which brackets it when asked", async () => {
    const s = setup({ platform: "macos" });
    const texts: (() => unknown)[] = [
      () => "echo hi\n",
      () => "",
      () => Promise.reject("Couldn't read the clipboard: gone"),
    ];
    s.fake.handle("fs_clipboard_text", () => texts.shift()?.());
    await s.attachment.start();
    expect(s.widget.press({ key: "v", metaKey: true }).handled).toBe(false);
    await settle();
    await settle();
    await s.attachment.paste();
    await s.attachment.paste();
    expect(s.widget.pasted).toEqual(["echo hi\n"]);
    expect(s.errors).toEqual(["Couldn't read the clipboard: gone"]);
  });

  it("copies on a right click with a selection and pastes without one", async () => {
    const s = setup();
    s.fake.handle("fs_clipboard_set_text", () => null);
    s.fake.handle("release_home_after_copy", () => null);
    s.fake.handle("fs_clipboard_text", () => "pwd");
    await s.attachment.start();
    s.widget.selected = "sel";
    s.attachment.rightClick();
    await settle();
    s.attachment.rightClick();
    await settle();
    await settle();
    expect(argsOf(s.fake, "fs_clipboard_set_text")).toEqual([{ text: "sel" }]);
    expect(s.widget.pasted).toEqual(["pwd"]);
  });
});

describe("the wheel", () => {
  const wheelOn = (target: HTMLElement, deltaY: number) => {
    const event = new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true });
    Object.defineProperty(event, "target", { value: target });
    return event;
  };

  it("scrolls the scrollback by lines on the normal screen", async () => {
    const s = setup();
    await s.attachment.start();
    const event = wheelOn(document.createElement("div"), -240);
    s.attachment.wheel(event);
    expect(s.widget.scrolled).toEqual([-6]);
    expect(event.defaultPrevented).toBe(true);
  });

  it("hands full-screen programs a 50 px wheel event instead", async () => {
    const s = setup();
    await s.attachment.start();
    s.widget.mode = { alternate: true, mouseTracking: false };
    const target = document.createElement("div");
    const seen: number[] = [];
    target.addEventListener("wheel", (event) => {
      seen.push(event.deltaY);
      s.attachment.wheel(event);
    });
    s.attachment.wheel(wheelOn(target, 360));
    expect(seen).toEqual([50]);
    expect(s.widget.scrolled).toEqual([]);
  });
});

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { shortcutHandlers } from "../shortcuts";
import { testShell } from "../test-shell";
import { FakeRuntimes, fakeAnswers } from "./chat-fakes";
import { createWindowChat, tabOf } from "./window-chat";

// The window's chat over fake answering services, so that the shortcuts' paths are seen.

function open() {
  const runtimes = new FakeRuntimes();
  localStorage.setItem(
    "shortcuts",
    JSON.stringify({
      bindings: {
        assist: { action: "assist", key: "ctrl+alt+a", enabled: true },
        "what-to-say": { action: "what-to-say", key: "ctrl+alt+s", enabled: true },
        clear_chat: { action: "clear_chat", key: "ctrl+alt+r", enabled: true },
      },
    }),
  );
  const t = testShell("main", { dev_log: null });
  const windowed = createWindowChat(t.shell, { runtimes, answers: fakeAnswers() });
  shortcutHandlers(t.shell).install({
    subscribe: (event, handler) => t.shell.bridge.subscribe(event, (received) => handler(received.payload)),
    setTimer: (callback, ms) => void setTimeout(callback, ms),
    dispatchPageEvent: () => {},
    log: () => {},
  });
  const detach = windowed.attach();
  return { t, chat: windowed.chat, runtimes, detach };
}

const press = (key: string, code: string) => {
  const event = new KeyboardEvent("keydown", {
    key,
    code,
    ctrlKey: true,
    altKey: true,
    bubbles: true,
    cancelable: true,
  });
  document.body.dispatchEvent(event);
  return event;
};
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

let detach: () => void = () => {};
afterEach(() => detach());

describe("the window's shortcuts", () => {
  it("run Assist when its keys are pressed in the window, and swallow the press", async () => {
    const w = open();
    detach = w.detach;
    const event = press("a", "KeyA");
    await flush();
    expect(event.defaultPrevented).toBe(true);
    expect(w.chat.view().messages.map((m) => m.content)).toEqual(["Assist"]);
  });

  it("do nothing for What to say outside a meeting", async () => {
    const w = open();
    detach = w.detach;
    press("s", "KeyS");
    await flush();
    expect(w.chat.view().messages).toEqual([]);
  });

  it("follow a changed binding once the shortcuts are updated", async () => {
    const w = open();
    detach = w.detach;
    localStorage.setItem(
      "shortcuts",
      JSON.stringify({ bindings: { assist: { action: "assist", key: "ctrl+alt+j", enabled: true } } }),
    );
    w.t.fake.sendEvent("shortcuts-updated", null);
    press("a", "KeyA");
    press("j", "KeyJ");
    await flush();
    expect(w.chat.view().messages.map((m) => m.content)).toEqual(["Assist"]);
  });

  it("run Assist from the back end's global shortcut", async () => {
    const w = open();
    detach = w.detach;
    w.t.fake.sendEvent("custom-shortcut-triggered", { action: "assist" });
    await flush();
    expect(w.chat.view().messages.map((m) => m.content)).toEqual(["Assist"]);
  });

  it("clear the chat outside a meeting and leave it alone during one", async () => {
    const w = open();
    detach = w.detach;
    w.chat.setInput("draft");
    w.t.fake.sendEvent("custom-shortcut-triggered", { action: "clear_chat" });
    await flush();
    expect(w.chat.view().input).toBe("");
    expect(w.runtimes.calls).toContain("resetGeneral");

    w.chat.setMeeting({ id: "sysaudio_conv_1", resume: false });
    await flush();
    w.chat.setInput("meeting draft");
    press("r", "KeyR");
    await flush();
    expect(w.chat.view().input).toBe("meeting draft");
    expect(w.runtimes.calls.filter((c) => c === "resetGeneral")).toHaveLength(1);
  });
});

describe("the walkthrough's tab names", () => {
  it.each([
    [{ tab: "transcription" }, "transcript"],
    [{ tab: "chat" }, "chat"],
    [{ tab: "lumivar" }, undefined],
    [null, undefined],
  ])("%j selects %s", (detail, tab) => {
    expect(tabOf(detail)).toBe(tab);
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell, type TestShell } from "../test-shell";
import { MicAccessDialog } from "../hub/MicAccessDialog";
import { modeActivatedEvent, modeCreatedEvent } from "./steps";
import { Walkthrough } from "./Walkthrough";

function open(phase: "hub" | "assistbar", label = phase === "hub" ? "summary" : "main") {
  const t = testShell(label);
  render(
    <ShellContext.Provider value={t.shell}>
      <Walkthrough phase={phase} />
    </ShellContext.Provider>,
  );
  return t;
}

const emitted = (t: TestShell) => t.fake.invokesOf("plugin:event|emit").map((i) => i.args.event);
const card = () => screen.queryByRole("dialog");
const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const press = async (name: string) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await pass(3000);
};

describe("the walkthrough", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.classList.remove("bv-tour-active");
  });

  it("starts the hub tour 900 ms after it mounts", async () => {
    open("hub");
    await pass(899);
    expect(document.body.classList.contains("bv-tour-active")).toBe(false);
    await pass(1);
    expect(document.body.classList.contains("bv-tour-active")).toBe(true);
    await pass(100);
    expect(card()?.getAttribute("aria-label")).toBe("Welcome to Brisvale");
  });

  it("does not start for a user who finished or skipped it, until it is replayed", async () => {
    localStorage.setItem("onboarding_completed", "true");
    open("hub");
    await pass(5000);
    expect(card()).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent("onboarding:replay")));
    await pass(100);
    expect(card()?.getAttribute("aria-label")).toBe("Welcome to Brisvale");
  });

  it("skipping writes the progress keys and tells the other windows", async () => {
    const t = open("hub");
    await pass(1000);
    await press("Skip walkthrough");
    expect(card()).toBeNull();
    expect(localStorage.getItem("onboarding_completed")).toBe("true");
    expect(localStorage.getItem("onboarding_phase")).toBe("done");
    expect(emitted(t)).toEqual(["onboarding:skip"]);
    expect(document.body.classList.contains("bv-tour-active")).toBe(false);
  });

  it("moves past Save your mode when the modes manager reports the mode created", async () => {
    const manager = vi.fn();
    window.addEventListener("onboarding:open-modes-manager", manager);
    open("hub");
    await pass(1000);
    while (card()?.getAttribute("aria-label") !== "Save your mode") await press("Next");
    expect(manager).toHaveBeenCalled();
    act(() => void window.dispatchEvent(new CustomEvent("onboarding:mode-created")));
    await pass(3000);
    expect(card()?.getAttribute("aria-label")).toBe("Set it as active");
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    window.removeEventListener("onboarding:open-modes-manager", manager);
  });

  it("ends when another window's tour is skipped", async () => {
    const t = open("hub");
    await pass(1000);
    act(() => t.fake.sendEvent("onboarding:skip"));
    await pass(100);
    expect(card()).toBeNull();
  });

  it("with the microphone blocked waits for its dialog and goes on when the meeting is started there", async () => {
    const t = testShell("summary");
    let checks = 0;
    t.fake.handle("check_microphone_access", () =>
      ++checks === 1 ? { status: "blocked", inputCount: 0 } : { status: "not_checked", inputCount: 1 },
    );
    t.fake.handle("show_main_window", () => null);
    // The back end hands the page's own emit back to it.
    t.fake.handle("plugin:event|emit", (args) => {
      if (args.event === "mic-access-required") t.fake.sendEvent(args.event, args.payload);
      return null;
    });
    const onStart = vi.fn();
    render(
      <ShellContext.Provider value={t.shell}>
        <Walkthrough phase="hub" />
        <MicAccessDialog onStart={onStart} meetingInProgress={false} />
      </ShellContext.Provider>,
    );
    await pass(1000);
    for (let step = 0; step < 20 && card()?.getAttribute("aria-label") !== "Launch Brisvale"; step++) {
      const title = card()?.getAttribute("aria-label");
      if (title === "Save your mode" || title === "Set it as active") {
        act(
          () =>
            void window.dispatchEvent(
              new CustomEvent(title === "Save your mode" ? modeCreatedEvent : modeActivatedEvent),
            ),
        );
        await pass(3000);
      } else {
        await press("Next");
      }
    }
    await press("Next");
    expect(screen.getByRole("alertdialog", { name: "Microphone access needed" })).toBeTruthy();
    await pass(10_000);
    expect(emitted(t)).not.toContain("request-start-capture");
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await pass(0);
    fireEvent.click(screen.getByRole("button", { name: "Start meeting" }));
    await pass(1000);
    const starts = t.fake.invokesOf("plugin:event|emit").filter((i) => i.args.event === "request-start-capture");
    expect(starts.map((i) => i.args.payload)).toEqual([{ trigger: "walkthrough" }]);
    expect(onStart).not.toHaveBeenCalled();
    expect(t.toasts.map((toast) => toast.title)).not.toContain("Walkthrough paused");
  });

  it("runs the assist bar tour on its start event and finishes it", async () => {
    const t = open("assistbar");
    const panel = vi.fn();
    window.addEventListener("onboarding:set-panel", panel);
    await pass(5000);
    expect(card()).toBeNull();
    act(() => t.fake.sendEvent("onboarding:start-assistbar"));
    await pass(3000);
    expect(card()?.getAttribute("aria-label")).toBe("Meet your assist bar");
    expect(panel).toHaveBeenCalled();
    const root = document.documentElement.style;
    expect(root.getPropertyValue("--bv-bar-pad")).toBe("34px");
    expect(root.getPropertyValue("--bv-panel-top")).toBe("74px");
    while (card()?.getAttribute("aria-label") !== "You're all set") await press("Next");
    await press("Finish");
    expect(card()).toBeNull();
    expect(localStorage.getItem("onboarding_phase")).toBe("done");
    expect(localStorage.getItem("onboarding_completed")).toBe("true");
    expect(emitted(t)).toEqual(["onboarding:done"]);
    expect(root.getPropertyValue("--bv-bar-pad")).toBe("");
    window.removeEventListener("onboarding:set-panel", panel);
  });
});

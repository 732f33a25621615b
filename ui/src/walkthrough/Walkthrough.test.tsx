import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell, type TestShell } from "../test-shell";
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

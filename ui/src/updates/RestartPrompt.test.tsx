import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import type { TestShell } from "../test-shell";
import { installingKey, meetingRunningMessage } from "./machine";
import { UpdateRestartPrompt } from "./RestartPrompt";
import { countdownMs, snoozeMs } from "./restart-prompt";
import { testPolicy } from "./test-policy";
import { UpdateProvider } from "./UpdateProvider";

function mount(answers: Record<string, unknown> = {}) {
  const t = testShell("summary", {
    get_app_version: "1.1.76",
    check_update_policy: testPolicy(),
    self_update_supported: true,
    prepare_update: "1.2.0",
    update_meeting_busy: false,
    apply_update: null,
    "plugin:event|emit": null,
    ...answers,
  });
  render(
    <ShellContext.Provider value={t.shell}>
      <AppStateProvider>
        <UpdateProvider>
          <UpdateRestartPrompt />
        </UpdateProvider>
        <Toaster />
      </AppStateProvider>
    </ShellContext.Provider>,
  );
  return t;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const card = () => screen.queryByRole("region", { name: "Update ready" });
// The policy, the download and the back end's first meeting answer, without moving the clock.
const shown = async () => {
  for (let step = 0; step < 5; step++) await advance(0);
};
const applies = (t: TestShell) => t.fake.invokesOf("apply_update").length;
// The toaster takes a few renders, each after its own timer, to remove a dismissed card.
const settleToasts = async () => {
  for (let step = 0; step < 5; step++) await advance(100);
};
const press = async (name: string) => {
  fireEvent.click(within(card() as HTMLElement).getByRole("button", { name }));
  await settleToasts();
};

describe("the restart prompt", () => {
  beforeEach(() => {
    localStorage.clear();
    // The toaster removes a dismissed card on an animation frame.
    vi.useFakeTimers({
      toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame"],
    });
  });
  afterEach(() => vi.useRealTimers());

  it("offers the ready version and restarts into it", async () => {
    const t = mount();
    await shown();
    expect(card()?.textContent).toContain("v1.2.0");
    expect(t.fake.invokesOf("update_meeting_busy")).toHaveLength(1);
    await press("Restart");
    expect(applies(t)).toBe(1);
    expect(localStorage.getItem(installingKey)).toBe("1.2.0");
    expect(card()).toBeNull();
  });

  it("restarts by itself after 30 s, but not while the pointer rests on it", async () => {
    const t = mount();
    await shown();
    await advance(countdownMs - 1000);
    fireEvent.mouseEnter(card() as HTMLElement);
    await advance(5 * countdownMs);
    expect(applies(t)).toBe(0);
    fireEvent.mouseLeave(card() as HTMLElement);
    await advance(999);
    expect(applies(t)).toBe(0);
    await advance(1);
    expect(applies(t)).toBe(1);
  });

  it("stays away 4 h after \u201cLater\u201d, then comes back", async () => {
    const t = mount();
    await shown();
    await press("Later");
    expect(card()).toBeNull();
    await advance(snoozeMs - 1000);
    expect(card()).toBeNull();
    await advance(2000);
    await settleToasts();
    expect(card()?.textContent).toContain("v1.2.0");
    expect(applies(t)).toBe(0);
  });

  it("comes back at once for a newer version after \u201cLater\u201d", async () => {
    const t = mount();
    await shown();
    await press("Later");
    t.fake.handle("prepare_update", () => "1.3.0");
    t.fake.handle("check_update_policy", () => testPolicy({ latestVersion: "1.3.0" }));
    await advance(60_000);
    expect(card()?.textContent).toContain("v1.3.0");
  });

  it("stays away while the back end or the assist bar says a meeting runs", async () => {
    const t = mount({ update_meeting_busy: true });
    await settleToasts();
    expect(card()).toBeNull();
    t.fake.handle("update_meeting_busy", () => false);
    await advance(2000);
    await settleToasts();
    expect(card()).not.toBeNull();

    act(() => t.fake.sendEvent("meeting-state-changed", { active: true }));
    await settleToasts();
    expect(card()).toBeNull();
  });

  it("does not restart when \u201cLater\u201d is pressed as the countdown ends", async () => {
    const t = mount();
    await shown();
    await advance(countdownMs - 50);
    await press("Later");
    await advance(countdownMs);
    expect(applies(t)).toBe(0);
  });

  it("waits for the back end's first answer before it shows", async () => {
    let answer: (busy: boolean) => void = () => {};
    const t = mount();
    t.fake.handle("update_meeting_busy", () => new Promise<boolean>((resolve) => (answer = resolve)));
    await settleToasts();
    expect(card()).toBeNull();
    await act(async () => {
      answer(false);
      await Promise.resolve();
    });
    await settleToasts();
    expect(card()).not.toBeNull();
  });

  it("comes back when the install was refused as not ready and the update came down again", async () => {
    const t = mount();
    await shown();
    t.fake.handle("apply_update", () => Promise.reject("NOT_READY: no update is ready to install"));
    // The download again takes a while.
    t.fake.handle("prepare_update", () => new Promise((resolve) => setTimeout(() => resolve("1.2.0"), 3000)));
    await press("Restart");
    expect(card()).toBeNull();
    await advance(3000);
    await settleToasts();
    expect(t.fake.invokesOf("prepare_update")).toHaveLength(2);
    expect(card()?.textContent).toContain("v1.2.0");
  });

  it("comes back with the reason when the install is refused during a meeting", async () => {
    const t = mount();
    await shown();
    t.fake.handle("apply_update", () => Promise.reject("MEETING_IN_PROGRESS"));
    t.fake.handle("update_meeting_busy", () => true);
    await press("Restart");
    expect(card()).toBeNull();
    t.fake.handle("update_meeting_busy", () => false);
    await advance(2000);
    await settleToasts();
    expect(card()?.textContent).toContain(meetingRunningMessage);
  });
});

describe("the card after an update", () => {
  beforeEach(() => {
    localStorage.clear();
    // The toaster removes a dismissed card on an animation frame.
    vi.useFakeTimers({
      toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame"],
    });
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["the installed version runs", "1.2.0", ["Updated to Brisvale 1.2.0"]],
    ["the old version still runs", "1.1.76", []],
  ])("when %s", async (_name, running, titles) => {
    localStorage.setItem(installingKey, "1.2.0");
    const t = mount({ get_app_version: running, self_update_supported: false });
    await advance(0);
    expect(localStorage.getItem(installingKey)).toBeNull();
    expect(t.toasts.map((toast) => toast.title)).toEqual(titles);
    expect(t.toasts.every((toast) => toast.duration === 6000)).toBe(true);
  });
});

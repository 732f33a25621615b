import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import { MicAccessDialog } from "./MicAccessDialog";
import { micDialogTitle, micRequiredEvent, nextMicDialogOutcome, readMicCheck } from "./mic-access";

function open() {
  const t = testShell("summary");
  const onStart = vi.fn();
  const view = (meetingInProgress: boolean) => (
    <ShellContext.Provider value={t.shell}>
      <MicAccessDialog onStart={onStart} meetingInProgress={meetingInProgress} />
    </ShellContext.Provider>
  );
  const { rerender } = render(view(false));
  const raise = (check: unknown, trigger = "manual") =>
    act(() => t.fake.sendEvent(micRequiredEvent, { check, trigger }));
  const meeting = (inProgress: boolean) => rerender(view(inProgress));
  return { t, onStart, raise, meeting };
}

const dialog = () => screen.queryByRole("alertdialog", { name: micDialogTitle });

describe("the microphone check dialog", () => {
  it("stays hidden until a start is stopped by the microphone", () => {
    open();
    expect(dialog()).toBeNull();
  });

  it.each([
    ["blocked", /refused Brisvale access/],
    ["no_device", /found no microphone/],
    ["in_use", /Another app is using the microphone/],
  ])("explains a %s microphone and offers to check again", (status, text) => {
    const { raise } = open();
    raise({ status, inputCount: 0 });
    expect(dialog()).not.toBeNull();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Check again" })).toBeTruthy();
  });

  it("checks again and offers the start once the microphone can be used", async () => {
    const { t, onStart, raise } = open();
    t.fake.handle("check_microphone_access", () => ({ status: "not_checked", inputCount: 1 }));
    raise({ status: "no_device", inputCount: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await screen.findByText("Your microphone is ready. Start the meeting again.");
    fireEvent.click(screen.getByRole("button", { name: "Start meeting" }));
    expect(onStart).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
  });

  it("keeps the dialog and shows why when the check itself fails", async () => {
    const { t, raise } = open();
    t.fake.handle("check_microphone_access", () => {
      throw new Error("Microphone access check did not finish: gone");
    });
    raise({ status: "blocked" });
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("did not finish: gone"));
    expect(screen.getByRole("button", { name: "Check again" })).toBeTruthy();
  });

  it("stays closed when a check asked before closing answers afterwards", async () => {
    const { t, raise } = open();
    let answer: (value: unknown) => void = () => {};
    t.fake.handle("check_microphone_access", () => new Promise((resolve) => (answer = resolve)));
    raise({ status: "blocked" });
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await act(async () => {
      answer({ status: "not_checked", inputCount: 1 });
      await Promise.resolve();
    });
    expect(dialog()).toBeNull();
  });

  it("closes when a meeting starts elsewhere", () => {
    const { raise, meeting } = open();
    raise({ status: "in_use" });
    expect(dialog()).not.toBeNull();
    meeting(true);
    expect(dialog()).toBeNull();
  });

  describe("opened by the walkthrough", () => {
    it("tells it the user went on, and leaves the start to it", async () => {
      const { t, onStart, raise } = open();
      t.fake.handle("check_microphone_access", () => ({ status: "not_checked", inputCount: 1 }));
      const outcome = nextMicDialogOutcome(window);
      raise({ status: "blocked" }, "walkthrough");
      fireEvent.click(screen.getByRole("button", { name: "Check again" }));
      fireEvent.click(await screen.findByRole("button", { name: "Start meeting" }));
      await expect(outcome).resolves.toBe(true);
      expect(onStart).not.toHaveBeenCalled();
      expect(dialog()).toBeNull();
    });

    it.each([
      ["closed", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
      ["replaced by another start's check", (d: ReturnType<typeof open>) => d.raise({ status: "in_use" })],
      ["closed by a meeting that started", (d: ReturnType<typeof open>) => d.meeting(true)],
    ])("tells it the user did not go on when %s", async (_name, ending) => {
      const d = open();
      const outcome = nextMicDialogOutcome(window);
      d.raise({ status: "blocked" }, "walkthrough");
      ending(d);
      await expect(outcome).resolves.toBe(false);
      expect(d.onStart).not.toHaveBeenCalled();
    });
  });

  it("closes without starting", () => {
    const { onStart, raise } = open();
    raise({ status: "blocked" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(dialog()).toBeNull();
    expect(onStart).not.toHaveBeenCalled();
  });
});

describe("reading a check", () => {
  it.each([
    [
      { status: "blocked", inputCount: 2 },
      { status: "blocked", inputCount: 2 },
    ],
    [
      { status: "no_device", inputCount: null },
      { status: "no_device", inputCount: undefined },
    ],
    [{ inputCount: -1 }, { status: "not_checked", inputCount: undefined }],
    [null, { status: "not_checked", inputCount: undefined }],
  ])("%j reads as %j", (value, expected) => {
    expect(readMicCheck(value)).toEqual(expected);
  });
});

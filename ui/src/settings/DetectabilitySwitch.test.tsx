import { act, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import { detectabilityFailure } from "./detectability";
import { DetectabilityPill } from "./DetectabilityPill";
import { DetectabilitySwitch } from "./DetectabilitySwitch";

const segment = (name: "Visible" | "Stealth") => screen.getByRole("button", { name });
const pressed = () => (segment("Visible").getAttribute("aria-pressed") === "true" ? "Visible" : "Stealth");

function open(initial: boolean, set: (args: { detectable: boolean }) => unknown, element = <DetectabilitySwitch />) {
  const t = testShell("summary", { get_assist_windows_detectable: initial });
  t.fake.handle("set_assist_windows_detectable", (args) => set(args as { detectable: boolean }));
  renderRoutes(t, [{ path: "/", element }], "/");
  return t;
}

describe("the screen-capture switch", () => {
  it("shows the back end's value, changes it and follows changes made elsewhere", async () => {
    const t = open(false, ({ detectable }) => detectable);
    await waitFor(() => expect(pressed()).toBe("Stealth"));
    act(() => segment("Visible").click());
    await waitFor(() =>
      expect(t.fake.invokesOf("set_assist_windows_detectable")[0]?.args).toEqual({ detectable: true }),
    );
    expect(pressed()).toBe("Visible");
    act(() => t.fake.sendEvent("assist-windows-detectable-changed", false));
    await waitFor(() => expect(pressed()).toBe("Stealth"));
  });

  it("puts the old value back and says so when the back end refuses", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = open(true, () => Promise.reject(new Error("no compositor support")));
    await waitFor(() => expect(t.fake.invokesOf("get_assist_windows_detectable")).toHaveLength(1));
    act(() => segment("Stealth").click());
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(pressed()).toBe("Visible");
    expect(t.toasts[0]?.title).toBe("Couldn't hide the app from screen capture");
    expect(t.toasts[0]?.description).toMatch(
      /^The app is still VISIBLE to screen recordings and screenshots\. .*no compositor support$/,
    );
  });

  it.each([
    [true, "", "Couldn't make the app detectable", "The app is still hidden from screen recordings."],
    [
      false,
      "x",
      "Couldn't hide the app from screen capture",
      "The app is still VISIBLE to screen recordings and screenshots. x",
    ],
  ])("words a refusal to turn detectable=%s", (wanted, error, title, description) => {
    expect(detectabilityFailure(wanted, error)).toEqual({ title, description });
  });

  it("as the general page's pill, names what a click does and turns to the other value", async () => {
    const t = open(true, ({ detectable }) => detectable, <DetectabilityPill />);
    const pill = await screen.findByRole("button", { name: "Make app undetectable" });
    await waitFor(() => expect(t.fake.invokesOf("get_assist_windows_detectable")).toHaveLength(1));
    expect(pill.textContent).toBe("Detectable");
    expect(pill.dataset.walkthrough).toBe("settings-undetectable");
    act(() => pill.click());
    await screen.findByRole("button", { name: "Make app detectable" });
    expect(pill.textContent).toBe("Undetectable");
    expect(t.fake.invokesOf("set_assist_windows_detectable")[0]?.args).toEqual({ detectable: false });
  });

  it("as the pill, shows the old state again with the 8-second notice when the back end refuses", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = open(false, () => Promise.reject(""), <DetectabilityPill />);
    const pill = await screen.findByRole("button", { name: "Make app detectable" });
    act(() => pill.click());
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Make app detectable" }).textContent).toBe("Undetectable");
    expect(t.toasts[0]).toMatchObject({
      id: "detectability-failed",
      duration: 8000,
      variant: "error",
      title: "Couldn't make the app detectable",
      description: "The app is still hidden from screen recordings.",
    });
  });

  it("ignores a click while a change is still running", async () => {
    const t = open(false, () => new Promise(() => {}), <DetectabilityPill />);
    const pill = await screen.findByRole("button", { name: "Make app detectable" });
    act(() => pill.click());
    expect(pill.getAttribute("aria-label")).toBe("Make app undetectable");
    act(() => pill.click());
    expect(t.fake.invokesOf("set_assist_windows_detectable")).toHaveLength(1);
    expect(pill.textContent).toBe("Detectable");
  });
});

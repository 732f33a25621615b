import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import { CaptureOverlay } from "./CaptureOverlay";

function open(monitorIndex = 1) {
  const t = testShell(`capture-overlay-${monitorIndex}`, { capture_selected_area: "png", close_overlay_window: null });
  const view = render(
    <ShellContext.Provider value={t.shell}>
      <CaptureOverlay monitorIndex={monitorIndex} />
    </ShellContext.Provider>,
  );
  const root = view.container.querySelector('[data-window-tree="capture-overlay"]') as HTMLElement;
  return { t, view, root };
}

describe("the capture overlay", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("says how to select and cancel", () => {
    const { root } = open(3);
    expect(root.getAttribute("data-monitor-index")).toBe("3");
    const banner = screen.getByRole("dialog", { name: "Screen Capture" });
    expect(banner.textContent).toContain("Screen Capture:");
    expect(banner.textContent).toContain("Click and drag to select area · Press ESC to cancel");
    expect(screen.getByRole("button", { name: "Cancel (ESC)" })).toBeTruthy();
  });

  it("sends a dragged rectangle times the device pixel ratio", async () => {
    vi.stubGlobal("devicePixelRatio", 1.5);
    const { t, root } = open(2);
    fireEvent.mouseDown(root, { button: 0, clientX: 20, clientY: 30 });
    fireEvent.mouseMove(root, { clientX: 220, clientY: 130 });
    expect(screen.getByTestId("capture-selection").style.width).toBe("200px");
    fireEvent.mouseUp(root, { button: 0, clientX: 220, clientY: 130 });
    await waitFor(() => expect(t.fake.invokesOf("capture_selected_area")).toHaveLength(1));
    expect(t.fake.invokesOf("capture_selected_area")[0]?.args).toEqual({
      coords: { x: 30, y: 45, width: 300, height: 150 },
      monitorIndex: 2,
    });
    expect(screen.queryByTestId("capture-selection")).toBeNull();
  });

  it("Escape cancels before any other handler hears it", async () => {
    const { t } = open();
    const later = vi.fn();
    window.addEventListener("keydown", later);
    fireEvent.keyDown(document.body, { key: "Escape" });
    window.removeEventListener("keydown", later);
    await waitFor(() => expect(t.fake.invokesOf("close_overlay_window")).toHaveLength(1));
    expect(t.fake.invokesOf("close_overlay_window")[0]?.args).toEqual({ reason: "User cancelled" });
    expect(later).not.toHaveBeenCalled();
  });

  it("the Cancel button cancels without starting a selection", async () => {
    const { t } = open();
    const button = screen.getByRole("button", { name: "Cancel (ESC)" });
    fireEvent.mouseDown(button, { button: 0, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(button, { button: 0, clientX: 5, clientY: 5 });
    fireEvent.click(button);
    await waitFor(() => expect(t.fake.invokesOf("close_overlay_window")).toHaveLength(1));
    expect(t.fake.invokesOf("capture_selected_area")).toHaveLength(0);
  });

  it("a right press does not start a selection", () => {
    const { t, root } = open();
    fireEvent.mouseDown(root, { button: 2, clientX: 20, clientY: 30 });
    fireEvent.mouseUp(root, { button: 2, clientX: 220, clientY: 130 });
    expect(t.fake.invokesOf("capture_selected_area")).toHaveLength(0);
    expect(t.fake.invokesOf("close_overlay_window")).toHaveLength(0);
    expect(screen.queryByTestId("capture-selection")).toBeNull();
  });

  it("stops catching Escape when it goes away", () => {
    const { t, view } = open();
    view.unmount();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(t.fake.invokesOf("close_overlay_window")).toHaveLength(0);
  });
});

import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { testShell } from "../test-shell";
import type { FileDrop } from "./file-drop";
import { dropOnce, fileDropEvent, readFileDrop, useFileDrop } from "./file-drop";
import { ShellContext } from "./ShellContext";

describe("readFileDrop", () => {
  it.each([
    [
      { kind: "enter", paths: ["/a.pdf"] },
      { kind: "enter", paths: ["/a.pdf"] },
    ],
    [{ kind: "leave" }, { kind: "leave", paths: [] }],
    [
      { kind: "drop", paths: ["/a.pdf", 7, "", "/b.md"] },
      { kind: "drop", paths: ["/a.pdf", "/b.md"] },
    ],
    [{ kind: "hover", paths: [] }, undefined],
    [null, undefined],
    ["drop", undefined],
  ])("%j reads as %j", (payload, drop) => expect(readFileDrop(payload)).toEqual(drop));
});

describe("dropOnce", () => {
  const step = (kind: FileDrop["kind"], ...paths: string[]): FileDrop => ({ kind, paths });

  it("passes one drop of a gesture reported twice", () => {
    const pass = dropOnce();
    const passed = [
      step("enter", "/a.pdf"),
      step("drop", "/a.pdf"),
      step("drop", "/a.pdf"),
      step("enter", "/a.pdf"),
      step("drop", "/a.pdf"),
      step("drop", "/b.pdf"),
    ].map(pass);
    expect(passed).toEqual([true, true, false, true, true, true]);
  });
});

function Listener({ onDrop }: { onDrop: (drop: FileDrop) => void }) {
  useFileDrop(onDrop);
  return null;
}

describe("useFileDrop", () => {
  it("hands the window's drops to the screen and keeps the page from opening files meanwhile", () => {
    const t = testShell("summary");
    const onDrop = vi.fn();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const view = render(
      <ShellContext.Provider value={t.shell}>
        <Listener onDrop={onDrop} />
      </ShellContext.Provider>,
    );
    act(() => t.fake.sendEvent(fileDropEvent, { kind: "enter", paths: ["/a.pdf"] }));
    act(() => t.fake.sendEvent(fileDropEvent, { kind: "drop", paths: ["/a.pdf"] }));
    act(() => t.fake.sendEvent(fileDropEvent, { kind: "drop", paths: ["/a.pdf"] }));
    act(() => t.fake.sendEvent(fileDropEvent, { kind: "sideways" }));
    expect(onDrop.mock.calls).toEqual([[{ kind: "enter", paths: ["/a.pdf"] }], [{ kind: "drop", paths: ["/a.pdf"] }]]);
    expect(warn).toHaveBeenCalledWith("[FileDrop] unreadable drop event", { kind: "sideways" });

    const dropped = new Event("drop", { cancelable: true });
    document.dispatchEvent(dropped);
    expect(dropped.defaultPrevented).toBe(true);
    const over = new Event("dragover", { cancelable: true });
    document.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);

    view.unmount();
    const later = new Event("drop", { cancelable: true });
    document.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
    act(() => t.fake.sendEvent(fileDropEvent, { kind: "drop", paths: ["/c.pdf"] }));
    expect(onDrop).toHaveBeenCalledTimes(2);
  });
});

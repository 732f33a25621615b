import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import type { TestShell } from "../test-shell";
import { McpNoticeWindow } from "./McpNoticeWindow";

const undoNotice = {
  id: "mcp-notice-1",
  title: "Claude (AI assistant)",
  description: "Added “Standup” to your calendar.",
  actionLabel: "Undo",
  actionEvent: "mcp:calendar-undo:ev-1",
};
const plainNotice = {
  id: "mcp-notice-2",
  title: "<b>Cursor</b> (AI assistant)",
  description: "Deleted the mode <img src=x onerror=alert(1)>.",
  actionLabel: null,
  actionEvent: null,
};

function open(answer: () => unknown): TestShell {
  const t = testShell("mcp-notice");
  t.fake.handle("mcp_notices", answer);
  t.fake.handle("mcp_notice_dismiss", () => null);
  t.fake.handle("plugin:event|emit", () => null);
  render(
    <ShellContext.Provider value={t.shell}>
      <McpNoticeWindow />
    </ShellContext.Provider>,
  );
  return t;
}

const items = () => screen.queryAllByRole("listitem");

describe("McpNoticeWindow", () => {
  it("lists title, description and the action button only where there is an action, as plain text", async () => {
    open(() => [undoNotice, plainNotice]);
    await waitFor(() => expect(items()).toHaveLength(2));
    expect(items()[0]?.textContent).toContain("Claude (AI assistant)");
    expect(items()[0]?.textContent).toContain("Added “Standup” to your calendar.");
    expect(screen.getAllByRole("button", { name: "Undo" })).toHaveLength(1);
    expect(items()[1]?.textContent).toContain("<b>Cursor</b> (AI assistant)");
    expect(document.querySelector("b, img")).toBeNull();
  });

  it("reloads the list when the back end says it changed", async () => {
    let answer: unknown[] = [undoNotice];
    const t = open(() => answer);
    await waitFor(() => expect(items()).toHaveLength(1));
    answer = [plainNotice, undoNotice];
    act(() => t.fake.sendEvent("mcp:notices-changed", null));
    await waitFor(() => expect(items()).toHaveLength(2));
    answer = [];
    act(() => t.fake.sendEvent("mcp:notices-changed", null));
    await waitFor(() => expect(items()).toHaveLength(0));
  });

  it("the close button dismisses the notice by id", async () => {
    const t = open(() => [undoNotice, plainNotice]);
    await waitFor(() => expect(items()).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss <b>Cursor</b> (AI assistant)" }));
    await waitFor(() => expect(t.fake.invokesOf("mcp_notice_dismiss")).toHaveLength(1));
    expect(t.fake.invokesOf("mcp_notice_dismiss")[0]?.args).toEqual({ id: "mcp-notice-2" });
    expect(t.fake.invokesOf("plugin:event|emit")).toHaveLength(0);
  });

  it("the action button raises the notice's event to everyone, then dismisses it", async () => {
    const t = open(() => [undoNotice]);
    fireEvent.click(await screen.findByRole("button", { name: "Undo" }));
    await waitFor(() => expect(t.fake.invokesOf("mcp_notice_dismiss")).toHaveLength(1));
    expect(t.fake.invokesOf("plugin:event|emit")[0]?.args).toEqual({
      event: "mcp:calendar-undo:ev-1",
      payload: null,
    });
    expect(t.fake.invokesOf("mcp_notice_dismiss")[0]?.args).toEqual({ id: "mcp-notice-1" });
  });

  it("keeps a notice whose event could not be raised, and logs it", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = open(() => [undoNotice]);
    t.fake.handle("plugin:event|emit", () => Promise.reject("not allowed"));
    fireEvent.click(await screen.findByRole("button", { name: "Undo" }));
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith("[McpNotice] mcp:calendar-undo:ev-1 failed:", expect.anything()),
    );
    expect(t.fake.invokesOf("mcp_notice_dismiss")).toHaveLength(0);
  });

  it("logs a list that cannot be loaded and shows nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    open(() => Promise.reject("Command mcp_notices not found"));
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith("[McpNotice] loading the notices failed:", expect.anything()),
    );
    expect(items()).toHaveLength(0);
  });
});

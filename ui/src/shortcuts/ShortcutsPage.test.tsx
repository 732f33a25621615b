import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import type { ShortcutConfig } from "./config";
import { storageKey } from "./config";
import ShortcutsPage from "./ShortcutsPage";

function open(answers: Record<string, unknown> = {}) {
  const t = testShell("dashboard", { update_shortcuts: null, validate_shortcut_key: true, ...answers });
  t.fake.handle("plugin:event|emit", () => null);
  renderRoutes(t, [{ path: "/shortcuts", element: <ShortcutsPage /> }], "/shortcuts");
  return t;
}

const row = (name: string) => screen.getByText(name, { selector: ".bv-keys__name" }).closest("li") as HTMLElement;
const sentConfigs = (t: ReturnType<typeof testShell>) =>
  t.fake.invokesOf("update_shortcuts").map((i) => (i.args as { config: ShortcutConfig }).config);

function capture(name: string, code: string, key: string, mods: Partial<KeyboardEventInit> = {}) {
  act(() =>
    within(row(name))
      .getByRole("button", { name: `Change the shortcut of ${name}` })
      .click(),
  );
  fireEvent.keyDown(window, { code, key, ...mods });
  fireEvent.keyUp(window, { code, key, ...mods });
  act(() => within(row(name)).getByRole("button", { name: "Save" }).click());
}

describe("the Keyboard Shortcuts page", () => {
  beforeEach(() => localStorage.clear());

  it("lists every action with its key, Move Window with its arrows", () => {
    open();
    expect(screen.getByText("Keyboard Shortcuts")).toBeTruthy();
    expect(within(row("Start Meeting")).getByText("Ctrl+Alt+M")).toBeTruthy();
    expect(within(row("Move Window")).getByText("Ctrl+Alt+Shift + (← ↑ ↓ →)")).toBeTruthy();
    expect(screen.getAllByRole("switch")).toHaveLength(8);
  });

  it("refuses a key another action uses until that action is disabled", async () => {
    const t = open();
    capture("Toggle Window", "KeyE", "e", { ctrlKey: true, altKey: true });
    expect(await screen.findByText('Shortcut "ctrl+alt+e" is already used by: Recap')).toBeTruthy();
    expect(sentConfigs(t)).toEqual([]);

    act(() => within(row("Toggle Window")).getByRole("button", { name: "Cancel" }).click());
    act(() => within(row("Recap")).getByRole("switch").click());
    await waitFor(() => expect(sentConfigs(t)).toHaveLength(1));
    expect(sentConfigs(t)[0]?.bindings.recap?.enabled).toBe(false);

    capture("Toggle Window", "KeyE", "e", { ctrlKey: true, altKey: true });
    await waitFor(() => expect(sentConfigs(t)).toHaveLength(2));
    expect(t.fake.invokesOf("validate_shortcut_key").at(-1)?.args).toEqual({ key: "ctrl+alt+e" });
    expect(await within(row("Toggle Window")).findByText("Ctrl+Alt+E")).toBeTruthy();
    const stored = JSON.parse(localStorage.getItem(storageKey) ?? "") as ShortcutConfig;
    expect(stored.bindings.toggle_window).toEqual({ action: "toggle_window", key: "ctrl+alt+e", enabled: true });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("refuses enabling a binding whose key is taken", async () => {
    localStorage.setItem(
      storageKey,
      JSON.stringify({
        bindings: { recap: { action: "recap", key: "ctrl+alt+m", enabled: false } },
        customActions: [],
      }),
    );
    const t = open();
    act(() => within(row("Recap")).getByRole("switch").click());
    expect(await screen.findByText('Shortcut "ctrl+alt+m" is already used by: Start Meeting')).toBeTruthy();
    expect(sentConfigs(t)).toEqual([]);
    expect(within(row("Recap")).getByRole("switch").getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    ["the back end cannot register the key", () => false, "This shortcut combination is not supported"],
    ["validation fails", () => Promise.reject("gone"), "Failed to validate shortcut"],
  ])("says so when %s", async (_, validate, text) => {
    const t = open();
    t.fake.handle("validate_shortcut_key", validate);
    capture("Assist", "Digit9", "9", { ctrlKey: true, altKey: true });
    expect(await screen.findByText(text)).toBeTruthy();
    expect(sentConfigs(t)).toEqual([]);
  });

  it("keeps the previous shortcuts when the back end refuses the change", async () => {
    const t = open();
    t.fake.handle("update_shortcuts", () => Promise.reject("Failed to write shortcuts.json: No space left on device"));
    act(() => within(row("Assist")).getByRole("switch").click());
    expect(
      await screen.findByText("Failed to apply shortcuts: Failed to write shortcuts.json: No space left on device"),
    ).toBeTruthy();
    expect(within(row("Assist")).getByRole("switch").getAttribute("aria-checked")).toBe("true");
    expect(localStorage.getItem(storageKey)).toBeNull();
  });

  it("swallows keys while capturing and explains what Move Window takes", () => {
    open();
    act(() => within(row("Move Window")).getByRole("button", { name: "Change the shortcut of Move Window" }).click());
    expect(within(row("Move Window")).getByText("Waiting for keys...")).toBeTruthy();
    const pressed = fireEvent.keyDown(window, { code: "ArrowUp", key: "ArrowUp", shiftKey: true });
    expect(pressed).toBe(false);
    expect(within(row("Move Window")).getByText("Shift")).toBeTruthy();
    expect(
      within(row("Move Window")).getByText("Arrow keys are automatic for Move Window. Only set modifiers."),
    ).toBeTruthy();
  });

  it("resets every key to its default after asking, keeping custom actions", async () => {
    const custom = { id: "standup", name: "Standup", description: "Daily notes", defaultKey: "ctrl+alt+u" };
    localStorage.setItem(
      storageKey,
      JSON.stringify({
        bindings: { recap: { action: "recap", key: "ctrl+alt+9", enabled: false } },
        customActions: [custom],
      }),
    );
    const t = open();
    act(() => screen.getByRole("button", { name: "Reset" }).click());
    const dialog = await screen.findByRole("alertdialog");
    expect(
      within(dialog).getByText("Every shortcut goes back to its default keys. This cannot be undone."),
    ).toBeTruthy();
    act(() => within(dialog).getByRole("button", { name: "Reset" }).click());
    await waitFor(() => expect(sentConfigs(t)).toHaveLength(1));
    const sent = sentConfigs(t)[0];
    expect(sent?.bindings.recap).toEqual({ action: "recap", key: "ctrl+alt+e", enabled: true });
    expect(sent?.customActions).toEqual([custom]);
    expect(await within(row("Recap")).findByText("Ctrl+Alt+E")).toBeTruthy();
  });
});

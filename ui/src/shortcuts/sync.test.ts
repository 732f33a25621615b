import { describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../shell/settings-store";
import type { ShortcutConfig } from "./config";
import { defaultConfig, storageKey } from "./config";
import { syncShortcuts, updatedEvent } from "./sync";

const saved = {
  bindings: {
    system_audio: { action: "system_audio", key: "Ctrl+Alt+M", enabled: true },
    screenshot: { action: "screenshot", key: "ctrl+alt+p", enabled: true },
  },
  customActions: [],
};
const savedNormalised = { bindings: { system_audio: saved.bindings.system_audio }, customActions: [] };

function world(persisted: unknown, registered: unknown, stored?: string) {
  const data = new Map<string, string>(stored === undefined ? [] : [[storageKey, stored]]);
  const store = createSettingsStore(
    {
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => void data.set(k, v),
      removeItem: (k) => void data.delete(k),
    },
    undefined,
  );
  const answers: Record<string, unknown> = {
    get_persisted_shortcuts: persisted,
    check_shortcuts_registered: registered,
    update_shortcuts: null,
  };
  const invoke = vi.fn((cmd: string) => {
    const answer = answers[cmd];
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  });
  const emit = vi.fn(() => Promise.resolve());
  const log = vi.fn();
  return { data, store, invoke, emit, log, run: () => syncShortcuts({ invoke, emit, store, log }) };
}

const sent = (w: ReturnType<typeof world>) =>
  w.invoke.mock.calls.filter(([cmd]) => cmd === "update_shortcuts").map((call) => (call as unknown[])[1]);

describe("the start-up sync of the shortcuts", () => {
  it.each([
    ["the back end's saved and registered configuration is copied and nothing is sent", saved, true, []],
    [
      "the back end's configuration is sent again when nothing is registered",
      saved,
      false,
      [{ config: savedNormalised }],
    ],
    ["a first start sends the defaults", null, false, [{ config: defaultConfig() }]],
    [
      "without a saved configuration the local one is sent even if something is registered",
      null,
      true,
      [{ config: defaultConfig() }],
    ],
  ])("%s", async (_, persisted, registered, updates) => {
    const w = world(persisted, registered);
    await w.run();
    expect(sent(w)).toEqual(updates);
    if (persisted !== null) {
      expect(JSON.parse(w.data.get(storageKey) ?? "")).toEqual(savedNormalised);
      expect(w.emit).toHaveBeenCalledWith(updatedEvent, null);
    } else {
      expect(w.data.has(storageKey)).toBe(false);
      expect(w.emit).not.toHaveBeenCalled();
    }
    expect(w.log).not.toHaveBeenCalled();
  });

  it("sends the local copy when the back end's configuration cannot be read", async () => {
    const local = { bindings: { recap: { action: "recap", key: "ctrl+alt+9", enabled: true } }, customActions: [] };
    const w = world(new Error("no store"), true, JSON.stringify(local));
    await w.run();
    expect(w.log.mock.calls[0]?.[0]).toBe("Native shortcut configuration is unavailable; using local storage:");
    const config = (sent(w)[0] as { config: ShortcutConfig }).config;
    expect(config.bindings.recap?.key).toBe("ctrl+alt+9");
    expect(config.bindings.system_audio?.key).toBe("ctrl+alt+m");
  });

  it("logs a failed check and sends nothing", async () => {
    const w = world(null, new Error("gone"));
    await w.run();
    expect(sent(w)).toEqual([]);
    expect(w.log).toHaveBeenCalledWith("Failed to initialize shortcuts:", new Error("gone"));
  });
});

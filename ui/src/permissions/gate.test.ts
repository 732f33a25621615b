import { describe, expect, it } from "vitest";
import type { GateDeps } from "./gate";
import { createPermissionsGate } from "./gate";

function gate(platform: string, label: string, answers: Record<string, unknown>, stored: Record<string, string> = {}) {
  const calls: string[] = [];
  const handlers = new Map<string, () => void>();
  const store = new Map(Object.entries(stored));
  const deps: GateDeps = {
    platform,
    label,
    invoke: (cmd) => {
      calls.push(cmd);
      return Promise.resolve(answers[cmd] ?? null);
    },
    subscribe: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    storeGet: (key) => store.get(key) ?? null,
    storeSet: (key, value) => store.set(key, value),
  };
  return { g: createPermissionsGate(deps), calls, handlers, store };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const missing = [{ id: "system_audio", state: "denied" }];

describe("the permissions gate", () => {
  it("opens at once off macOS without asking anything", () => {
    const { g, calls } = gate("linux", "summary", {});
    expect(g.getState()).toBe("open");
    expect(calls).toEqual([]);
  });

  it("opens and reports the screen finished when everything is granted", async () => {
    const { g, calls } = gate("macos", "summary", { get_permissions_status: [] });
    expect(g.getState()).toBe("pending");
    await flush();
    expect(g.getState()).toBe("open");
    expect(calls).toEqual(["get_permissions_status", "finish_permissions_screen"]);
  });

  it("shows the panel in the summary window and remembers a continue", async () => {
    const { g, calls, store } = gate("macos", "summary", { get_permissions_status: missing });
    await flush();
    expect(g.getState()).toBe("panel");
    g.finish("continue");
    expect(g.getState()).toBe("open");
    expect(store.get("brisvale.permissionsSetupDone")).toBe("1");
    expect(calls.at(-1)).toBe("finish_permissions_screen");
  });

  it("keeps other windows closed until the panel is done elsewhere", async () => {
    const { g, handlers } = gate("macos", "dashboard", {
      get_permissions_status: missing,
      permissions_screen_finished: false,
    });
    await flush();
    expect(g.getState()).toBe("pending");
    handlers.get("permissions-screen-done")!();
    expect(g.getState()).toBe("open");
  });

  it("opens another window at once when the panel already finished", async () => {
    const { g } = gate("macos", "main", { get_permissions_status: missing, permissions_screen_finished: true });
    await flush();
    await flush();
    expect(g.getState()).toBe("open");
  });
});

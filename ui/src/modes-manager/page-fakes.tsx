// Test helpers for the modes manager's page tests: a back end that keeps the saved modes as
// the database does (only the stored fields) and answers "modes:changed" to every window,
// and the hub's wiring of the selector and the dialog around it.
import { act } from "@testing-library/react";
import { vi } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import type { TestShell } from "../test-shell";
import { HubModeSelector } from "./HubModeSelector";
import { ModesManager } from "./ModesManager";
import { useModesManagerOpening } from "./use-modes-opening";

export interface StoredMode {
  id: string;
  name: string;
  prompt: string;
  category?: string | null;
  createdAt?: number;
}

export interface ModesBackend extends TestShell {
  stored: () => StoredMode[];
  saves: () => unknown[][];
  pageEvents: string[];
}

const storedFields = (m: Record<string, unknown>): StoredMode => ({
  id: String(m.id),
  name: String(m.name),
  prompt: String(m.prompt),
  category: (m.category as string | null | undefined) ?? null,
  createdAt: typeof m.createdAt === "number" ? m.createdAt : 0,
});

export function modesBackend(initial: StoredMode[], answers: Record<string, unknown> = {}): ModesBackend {
  let stored = initial.map((m) => storedFields({ ...m }));
  const t = testShell("summary", { dev_log: null, warm_user_read_conn: null, delete_mode_files: 0, ...answers });
  t.fake.handle("db_get_all_custom_modes", () => stored);
  t.fake.handle("db_save_custom_modes", (args) => {
    stored = (args.modes as Record<string, unknown>[]).map(storedFields);
    return null;
  });
  t.fake.handle("plugin:event|emit", (args) => {
    if (args.event === "modes:changed") queueMicrotask(() => t.fake.sendEvent("modes:changed", null));
    return null;
  });
  const pageEvents: string[] = [];
  for (const name of ["onboarding:mode-created", "onboarding:mode-activated"]) {
    window.addEventListener(name, () => pageEvents.push(name));
  }
  return {
    ...t,
    stored: () => stored,
    saves: () => t.fake.invokesOf("db_save_custom_modes").map((i) => i.args.modes as unknown[]),
    pageEvents,
  };
}

function Hub() {
  const modes = useModesManagerOpening();
  return (
    <>
      <HubModeSelector onManageModes={modes.openManager} onAddMode={modes.openNewMode} />
      <ModesManager open={modes.open} startWithNewMode={modes.startWithNewMode} onClose={modes.close} />
    </>
  );
}

// Renders the hub's selector and dialog for a signed-in user whose modes have loaded.
export async function renderHub(t: TestShell) {
  renderRoutes(t, [{ path: "/summary", element: <Hub /> }], "/summary");
  await act(() => t.shell.dbUser.set("user-1"));
  await settle();
}

// Lets answers and renders that are due run, on real or fake timers.
export function settle(ms = 0) {
  return act(() => (vi.isFakeTimers() ? vi.advanceTimersByTimeAsync(ms) : new Promise((r) => setTimeout(r, ms))));
}

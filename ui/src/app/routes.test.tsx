import { describe, expect, it } from "vitest";
import { createMemoryRouter } from "react-router";
import { windowRoutes } from "./routes";
import type { WindowKind } from "../shell/window-kind";

// Where a window's router settles after its first navigation from `entry`.
async function settle(kind: WindowKind, entry: string): Promise<string> {
  const router = createMemoryRouter(windowRoutes(kind), { initialEntries: [entry] });
  const deadline = Date.now() + 2000;
  while (router.state.navigation.state !== "idle" || !router.state.initialized) {
    if (Date.now() > deadline) throw new Error("the router did not settle");
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  const path = router.state.location.pathname;
  router.dispose();
  return path;
}

describe("window routes", () => {
  it.each([
    ["main", "/index.html", "/"],
    ["main", "/", "/"],
    ["summary", "/summary", "/summary"],
  ] as const)("the %s window opened on %s shows %s", async (kind, entry, path) => {
    expect(await settle({ kind }, entry)).toBe(path);
  });
});

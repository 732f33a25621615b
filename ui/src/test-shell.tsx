// Test helpers: a window's services over a FakeTransport, and a render of a screen inside
// the providers and a memory router.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { RouterProvider, createMemoryRouter } from "react-router";
import type { RouteObject } from "react-router";
import { createBridge } from "./bridge";
import { FakeTransport } from "./bridge/fake-transport";
import type { Shell } from "./shell/shell";
import { createShell } from "./shell/shell";
import { ShellContext } from "./shell/ShellContext";
import { createStartupTiming } from "./shell/startup-timing";
import type { LocalToast } from "./shell/toasts";
import { AppStateProvider } from "./state/AppStateProvider";

export interface TestShell {
  shell: Shell;
  fake: FakeTransport;
  toasts: LocalToast[];
  // The ids of the toasts dismissed, in order.
  dismissed: string[];
}

export function testShell(label = "dashboard", answers: Record<string, unknown> = {}, platform?: string): TestShell {
  const fake = new FakeTransport({ label, platform });
  const handled = { get_current_user: null, ...answers };
  for (const [cmd, answer] of Object.entries(handled)) fake.handle(cmd, () => answer);
  const bridge = createBridge(fake);
  const timing = createStartupTiming({ invoke: (cmd, args) => bridge.invoke(cmd, args), now: () => 0 });
  const toasts: LocalToast[] = [];
  const dismissed: string[] = [];
  const shell = createShell(bridge, timing, { show: (t) => toasts.push(t), dismiss: (id) => dismissed.push(id) });
  return { shell, fake, toasts, dismissed };
}

export function renderRoutes(t: TestShell, routes: RouteObject[], path: string, wrap = (n: ReactNode) => n) {
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  render(
    <ShellContext.Provider value={t.shell}>
      <AppStateProvider>{wrap(<RouterProvider router={router} />)}</AppStateProvider>
    </ShellContext.Provider>,
  );
  return router;
}

// Test helpers for the calendar screens: a window's services over a fake back end (or over
// none, as in a plain browser tab), rendered with the providers the screens need.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { createBridge } from "../bridge";
import { NoTransport } from "../bridge/none-transport";
import { createShell } from "../shell/shell";
import { ShellContext } from "../shell/ShellContext";
import { createStartupTiming } from "../shell/startup-timing";
import type { LocalToast } from "../shell/toasts";
import { AppStateProvider } from "../state/AppStateProvider";
import type { TestShell } from "../test-shell";
import { testShell } from "../test-shell";

// The summary window, where toasts show without being forwarded. Every emit succeeds; each
// command of `failures` is refused with its text.
export function calendarShell(answers: Record<string, unknown> = {}, failures: Record<string, string> = {}): TestShell {
  const t = testShell("summary", { get_current_user: { id: "u1", email: "me@example.com" }, ...answers });
  t.fake.handle("plugin:event|emit", () => null);
  for (const [cmd, text] of Object.entries(failures)) {
    // The back end refuses a command with its text, not with an Error.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    t.fake.handle(cmd, () => Promise.reject(text));
  }
  return t;
}

export function browserShell(): { shell: ReturnType<typeof createShell>; toasts: LocalToast[] } {
  const bridge = createBridge(new NoTransport());
  const timing = createStartupTiming({ invoke: (cmd, args) => bridge.invoke(cmd, args), now: () => 0 });
  const toasts: LocalToast[] = [];
  return { shell: createShell(bridge, timing, { show: (t) => toasts.push(t), dismiss: () => {} }), toasts };
}

export function renderWith(shell: TestShell["shell"], node: ReactNode) {
  const wrap = (inner: ReactNode) => (
    <ShellContext.Provider value={shell}>
      <AppStateProvider>
        <MemoryRouter>{inner}</MemoryRouter>
      </AppStateProvider>
    </ShellContext.Provider>
  );
  const result = render(wrap(node));
  return { ...result, rerender: (next: ReactNode) => result.rerender(wrap(next)) };
}

// The emits a test shell's page sent, as [event, payload].
export const emitsOf = (t: TestShell): [unknown, unknown][] =>
  t.fake.invokesOf("plugin:event|emit").map((i) => [i.args.event, i.args.payload]);

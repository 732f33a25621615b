import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import EmptySettingsPage from "./EmptySettingsPage";
import SettingsLayout from "./SettingsLayout";
import { replaceUpdates } from "./updates-slot";

// Whether the update provider says an update is available.
const updates = { badge: false };

const routes = [
  { path: "/", element: <p>start</p> },
  {
    element: <SettingsLayout />,
    children: ["profile", "audio", "settings"].map((path) => ({ path, element: <EmptySettingsPage /> })),
  },
];

describe("the settings frame", () => {
  afterEach(() => replaceUpdates(null));
  beforeEach(() => {
    replaceUpdates((provided) => ({ ...provided, showUpdateBadge: updates.badge }));
    localStorage.clear();
    updates.badge = false;
  });

  it.each([true, false])("marks General alone while an update is available: %s", async (available) => {
    updates.badge = available;
    renderRoutes(testShell(), routes, "/profile");
    await screen.findByRole("heading", { name: "Profile Settings" });
    const dots = screen.queryAllByRole("img", { name: "Update available" });
    expect(dots).toHaveLength(available ? 1 : 0);
    if (available) expect(dots[0]?.closest("button")?.dataset.walkthrough).toBe("nav-settings");
  });

  it("moves between pages without growing the history and marks the current entry", async () => {
    const t = testShell();
    const router = renderRoutes(t, routes, "/");
    await act(() => router.navigate("/profile"));
    const before = router.state.historyAction;
    expect(before).toBe("PUSH");
    fireEvent.click(screen.getByRole("button", { name: "Audio" }));
    await screen.findByRole("heading", { name: "Audio Settings" });
    expect(router.state.historyAction).toBe("REPLACE");
    expect(screen.getByRole("button", { name: "Audio" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "Audio" }).dataset.walkthrough).toBe("nav-audio");
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe("/");
  });

  it("quits through exit_app and signs out with sign_out", async () => {
    const t = testShell("dashboard", { exit_app: null, sign_out: null });
    localStorage.setItem("assist_profile", '{"role":"sales"}');
    renderRoutes(t, routes, "/settings");
    fireEvent.click(screen.getByRole("button", { name: "Quit Brisvale" }));
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(t.fake.invokesOf("sign_out")).toHaveLength(1));
    expect(t.fake.invokesOf("exit_app")).toHaveLength(1);
    await waitFor(() => expect(localStorage.getItem("assist_profile")).toBeNull());
  });

  it("ends the summary window's boot splash when a settings page is its first screen", async () => {
    for (const [label, ready] of [
      ["summary", true],
      ["dashboard", false],
    ] as const) {
      const t = testShell(label);
      renderRoutes(t, routes, "/settings");
      await screen.findByRole("heading", { name: "General Settings" });
      if (ready) await waitFor(() => expect(t.shell.timing.isReady()).toBe(true));
      else expect(t.shell.timing.isReady()).toBe(false);
      cleanup();
    }
  });
});

import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { ThemeProvider } from "../shell/ThemeProvider";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import { UpdateProvider } from "../updates";
import { testPolicy } from "../updates/test-policy";
import { SummaryTitleBar } from "./SummaryTitleBar";

const ada = { id: "u1", name: "Ada Lovelace", email: "ada@example.com", avatar_url: null };

function mount(answers: Record<string, unknown>) {
  const t = testShell("summary", {
    get_current_user: ada,
    get_backend_url: "https://api.brisvale.example",
    get_app_version: "1.1.76",
    check_update_policy: testPolicy(),
    "plugin:event|emit": null,
    ...answers,
  });
  render(
    <ShellContext.Provider value={t.shell}>
      <ThemeProvider>
        <AppStateProvider>
          <UpdateProvider>
            <SummaryTitleBar />
          </UpdateProvider>
        </AppStateProvider>
      </ThemeProvider>
    </ShellContext.Provider>,
  );
  return t;
}

async function openMenu() {
  const trigger = await screen.findByRole("button", { name: "Account menu" });
  act(() => {
    trigger.focus();
    fireEvent.keyDown(trigger, { key: "Enter" });
  });
  return screen.findByRole("menu");
}

describe("the update signs of the title bar", () => {
  beforeEach(() => {
    localStorage.clear();
    history.replaceState(null, "", "/summary");
  });

  it("marks an update to install by hand and leads to the general settings", async () => {
    mount({ self_update_supported: false });
    const trigger = await screen.findByRole("button", { name: "Account menu" });
    expect(await within(trigger).findByRole("img", { name: "Update available" })).toBeTruthy();

    const entry = within(await openMenu()).getByRole("menuitem", { name: /New Update Available/ });
    expect(within(entry).getByText("v1.2.0")).toBeTruthy();
    act(() => entry.click());
    expect(location.pathname).toBe("/settings");
  });

  it("shows nothing while no update is available", async () => {
    mount({ self_update_supported: false, check_update_policy: testPolicy({ updateAvailable: false }) });
    const menu = await openMenu();
    expect(within(menu).getByRole("menuitem", { name: "Settings" })).toBeTruthy();
    expect(within(menu).queryByRole("menuitem", { name: /New Update Available/ })).toBeNull();
    expect(screen.queryByRole("img", { name: /Update/ })).toBeNull();
  });

  it("follows a download and restarts into the ready update from the menu", async () => {
    let finish: (version: string) => void = () => {};
    const t = mount({
      self_update_supported: true,
      apply_update: null,
    });
    t.fake.handle("prepare_update", () => new Promise<string>((resolve) => (finish = resolve)));
    const trigger = await screen.findByRole("button", { name: "Account menu" });
    await within(trigger).findByText("0%");
    act(() => t.fake.sendEvent("app-update-progress", { downloaded: 30, total: 40 }));
    expect(within(trigger).getByText("75%")).toBeTruthy();
    expect(trigger.querySelector(".bv-tb-ring")).not.toBeNull();

    act(() => finish("1.2.0"));
    expect(await within(trigger).findByText("Restart to update")).toBeTruthy();
    expect(within(trigger).getByRole("img", { name: "Update ready" })).toBeTruthy();
    const entry = within(await openMenu()).getByRole("menuitem", { name: /Restart to update/ });
    act(() => entry.click());
    await waitFor(() => expect(t.fake.invokesOf("apply_update")).toHaveLength(1));
    expect(location.pathname).toBe("/summary");
  });
});

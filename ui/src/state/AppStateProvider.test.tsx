import { act, render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Shell } from "../shell/shell";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import type { AppState } from "./AppStateProvider";
import { AppStateProvider, useAppState } from "./AppStateProvider";

function mount(
  answers: Record<string, unknown> = {},
  failing: Record<string, string> = {},
  dbUser?: (shell: Shell) => Shell["dbUser"],
) {
  const t = testShell("dashboard", answers);
  for (const [cmd, text] of Object.entries(failing)) t.fake.handle(cmd, () => Promise.reject(text));
  if (dbUser !== undefined) t.shell = { ...t.shell, dbUser: dbUser(t.shell) };
  const seen: { current?: AppState } = {};
  function Probe() {
    seen.current = useAppState();
    return null;
  }
  render(
    <ShellContext.Provider value={t.shell}>
      <AppStateProvider>
        <Probe />
      </AppStateProvider>
    </ShellContext.Provider>,
  );
  return { t, state: () => seen.current! };
}

describe("the application state", () => {
  beforeEach(() => localStorage.clear());

  it("writes the customizable defaults back, clears custom providers and sets always-on-top", async () => {
    localStorage.setItem("curl_selected_ai_provider", "x");
    localStorage.setItem(
      "customizable",
      JSON.stringify({ alwaysOnTop: { isEnabled: false }, cursor: { type: "fancy" } }),
    );
    const { t, state } = mount({ set_always_on_top: null });
    expect(localStorage.getItem("curl_selected_ai_provider")).toBeNull();
    expect(JSON.parse(localStorage.getItem("customizable")!)).toEqual({
      alwaysOnTop: { isEnabled: false },
      autostart: { isEnabled: true },
      cursor: { type: "default" },
    });
    await waitFor(() => expect(t.fake.invokesOf("set_always_on_top")[0]?.args).toEqual({ enabled: false }));
    expect(state().customizable.alwaysOnTop.isEnabled).toBe(false);
  });

  it("leaves autostart off when turning it on fails", async () => {
    localStorage.setItem(
      "customizable",
      JSON.stringify({
        alwaysOnTop: { isEnabled: true },
        autostart: { isEnabled: false },
        cursor: { type: "default" },
      }),
    );
    const { state } = mount({}, { sync_os_autostart: "launch agent refused" });
    await act(() => state().toggleAutostart());
    expect(state().customizable.autostart.isEnabled).toBe(false);
  });

  it("applies the installer's autostart choice when this window owns the first sync", async () => {
    const { t } = mount({
      take_installer_autostart_choice: { owner: true, installerChoice: false },
      sync_os_autostart: null,
    });
    await waitFor(() => expect(t.fake.invokesOf("sync_os_autostart")[0]?.args).toEqual({ enabled: false }));
    expect(localStorage.getItem("autostart_initialized")).toBe("true");
    const stored = JSON.parse(localStorage.getItem("customizable")!) as { autostart: unknown };
    expect(stored.autostart).toEqual({ isEnabled: false });
  });

  it("restores a language the back end refused to save", async () => {
    const { state } = mount({}, { update_user_preferences: "[NETWORK] down" });
    await act(() => state().setOutputLanguage("roman_ur"));
    expect(state().outputLanguage).toBe("en");
    expect(localStorage.getItem("output_language")).toBe("en");
  });

  it("selects a mode the MCP server asks for and rejects unknown providers", () => {
    const { t, state } = mount();
    act(() => t.fake.sendEvent("mcp:set-meeting-mode", "sales-call"));
    expect(state().selectedMeetingMode).toBe("sales-call");
    act(() => state().selectAIProvider("somebody-else"));
    expect(state().selectedAIProvider.provider).toBe("openai_responses");
  });

  it("reads the custom modes of a user set after its first render and before it subscribed", async () => {
    const salesDesk = { id: "custom_1", name: "Sales desk", prompt: "Sales.", category: null, createdAt: 1 };
    // The sign-in settles just before the subscription, and no change is announced after it.
    let subscribed = false;
    const { state } = mount({ db_get_all_custom_modes: [salesDesk] }, {}, (shell) => ({
      ...shell.dbUser,
      get: () => (subscribed ? "user-1" : null),
      subscribe: () => {
        subscribed = true;
        return () => true;
      },
    }));
    await waitFor(() => expect(state().customModes).toEqual([salesDesk]));
  });

  it("follows the meeting flag from meeting-state-changed and asks for the live state at mount", () => {
    const { t, state } = mount();
    act(() => t.fake.sendEvent("meeting-state-changed", { active: true }));
    expect(state().isMeetingInProgress).toBe(true);
    act(() => t.fake.sendEvent("assist_bar_closed"));
    expect(state().isMeetingInProgress).toBe(false);
    const asked = t.fake.invokesOf("plugin:event|emit").filter((i) => i.args.event === "query-meeting-state");
    expect(asked.length).toBeGreaterThan(0);
  });
});

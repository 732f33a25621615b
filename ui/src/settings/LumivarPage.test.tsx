import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { windowRoutes } from "../app/routes";
import { renderRoutes, testShell } from "../test-shell";
import LumivarPage from "./LumivarPage";

function open() {
  renderRoutes(testShell("dashboard"), [{ path: "/lumivar", element: <LumivarPage /> }], "/lumivar");
}

const group = (name: string) => screen.getByRole("radiogroup", { name });
const chosen = (name: string) =>
  within(group(name))
    .getAllByRole("radio")
    .filter((radio) => radio.getAttribute("aria-checked") === "true")
    .map((radio) => radio.textContent);
const pick = (groupName: string, option: string) =>
  fireEvent.click(within(group(groupName)).getByRole("radio", { name: option }));
const lumivarSwitch = () => screen.getByRole("switch", { name: /^(Enable|Disable) Lumivar$/ });
const autoSwitch = () => screen.queryByRole("switch", { name: "Let Claude act without asking" });

describe("the Lumivar page", () => {
  beforeEach(() => localStorage.clear());

  it("shows the defaults when nothing was chosen yet", () => {
    open();
    expect(screen.getByRole("heading", { name: "Lumivar" })).toBeTruthy();
    expect(screen.getByText("Send your meeting to a coding agent during calls.")).toBeTruthy();
    expect(lumivarSwitch().getAttribute("aria-label")).toBe("Disable Lumivar");
    expect(lumivarSwitch().getAttribute("aria-checked")).toBe("true");
    expect(chosen("AI agent")).toEqual(["Claude Code"]);
    expect(chosen("Claude model")).toEqual(["Sonnet"]);
    expect(chosen("Effort")).toEqual(["Medium"]);
    expect(autoSwitch()?.getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("group", { name: "Connectors are read-only" })).toBeTruthy();
    expect(screen.getByText(/Meeting files stay in ~\/\.brisvale\/lumivar\./)).toBeTruthy();
    expect(Object.keys(localStorage).filter((key) => key.startsWith("lumivar"))).toEqual([]);
  });

  it("shows what is stored", () => {
    localStorage.setItem("lumivar_enabled", "false");
    localStorage.setItem("lumivar_claude_model_v2", "opus");
    localStorage.setItem("lumivar_effort", "high");
    localStorage.setItem("lumivar_claude_auto", "false");
    open();
    expect(lumivarSwitch().getAttribute("aria-label")).toBe("Enable Lumivar");
    expect(lumivarSwitch().getAttribute("aria-checked")).toBe("false");
    expect(chosen("Claude model")).toEqual(["Opus 4.6"]);
    expect(chosen("Effort")).toEqual(["High"]);
    expect(autoSwitch()?.getAttribute("aria-checked")).toBe("false");
  });

  it("shows the defaults for stored values it cannot use, and leaves them stored", () => {
    localStorage.setItem("lumivar_connector", "{not json");
    localStorage.setItem("lumivar_claude_model_v2", "gpt");
    localStorage.setItem("lumivar_effort", "max");
    open();
    expect(chosen("AI agent")).toEqual(["Claude Code"]);
    expect(chosen("Claude model")).toEqual(["Sonnet"]);
    expect(chosen("Effort")).toEqual(["Medium"]);
    expect(autoSwitch()).toBeTruthy();
    // The assist bar tells the user about an unusable agent once; it needs to find it.
    expect(localStorage.getItem("lumivar_connector")).toBe("{not json");
  });

  it("switches Lumivar off and on, storing it and announcing each change in this window", () => {
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent<boolean>).detail);
    window.addEventListener("brisvale:lumivar-enabled", listener);
    try {
      open();
      fireEvent.click(lumivarSwitch());
      expect(localStorage.getItem("lumivar_enabled")).toBe("false");
      expect(lumivarSwitch().getAttribute("aria-label")).toBe("Enable Lumivar");
      fireEvent.click(lumivarSwitch());
      expect(localStorage.getItem("lumivar_enabled")).toBe("true");
      expect(lumivarSwitch().getAttribute("aria-label")).toBe("Disable Lumivar");
      expect(heard).toEqual([false, true]);
    } finally {
      window.removeEventListener("brisvale:lumivar-enabled", listener);
    }
  });

  it.each([
    ["Codex", "codex"],
    ["Pi", "pi"],
  ])("hides the Claude rows for %s and keeps the effort", (label, kind) => {
    open();
    pick("AI agent", label);
    expect(JSON.parse(localStorage.getItem("lumivar_connector") ?? "null")).toEqual({ kind });
    expect(chosen("AI agent")).toEqual([label]);
    expect(screen.queryByRole("radiogroup", { name: "Claude model" })).toBeNull();
    expect(autoSwitch()).toBeNull();
    expect(screen.queryByText("Let Claude act without asking")).toBeNull();
    expect(chosen("Effort")).toEqual(["Medium"]);
    pick("AI agent", "Claude Code");
    expect(localStorage.getItem("lumivar_connector")).toBe('{"kind":"claude"}');
    expect(chosen("Claude model")).toEqual(["Sonnet"]);
  });

  it("stores the model, the effort and the auto mode as they are chosen", () => {
    open();
    pick("Claude model", "Haiku");
    pick("Effort", "Low");
    fireEvent.click(autoSwitch()!);
    expect(localStorage.getItem("lumivar_claude_model_v2")).toBe("haiku");
    expect(localStorage.getItem("lumivar_effort")).toBe("low");
    expect(localStorage.getItem("lumivar_claude_auto")).toBe("false");
    expect(chosen("Claude model")).toEqual(["Haiku"]);
    expect(chosen("Effort")).toEqual(["Low"]);
    expect(autoSwitch()?.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(autoSwitch()!);
    expect(localStorage.getItem("lumivar_claude_auto")).toBe("true");
  });

  it("follows changes made in another window", () => {
    open();
    const change = (key: string, value: string) => {
      localStorage.setItem(key, value);
      act(() => {
        window.dispatchEvent(new StorageEvent("storage", { key, newValue: value }));
      });
    };
    change("lumivar_connector", '{"kind":"pi"}');
    expect(chosen("AI agent")).toEqual(["Pi"]);
    expect(autoSwitch()).toBeNull();
    change("lumivar_effort", "high");
    expect(chosen("Effort")).toEqual(["High"]);
    change("lumivar_enabled", "false");
    expect(lumivarSwitch().getAttribute("aria-label")).toBe("Enable Lumivar");
  });

  it("is the dashboard's /lumivar page, inside the settings layout", async () => {
    renderRoutes(testShell("dashboard"), windowRoutes({ kind: "dashboard" }), "/lumivar");
    expect(await screen.findByRole("heading", { name: "Lumivar" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Lumivar" }).getAttribute("aria-current")).toBe("page");
    expect(lumivarSwitch()).toBeTruthy();
  });
});

import { isValidElement } from "react";
import { matchRoutes } from "react-router";
import { describe, expect, it } from "vitest";
import type { WindowKind } from "../shell/window-kind";
import ChangelogPage from "../settings/ChangelogPage";
import GeneralPage from "../settings/GeneralPage";
import LanguagePage from "../settings/LanguagePage";
import LumivarPage from "../settings/LumivarPage";
import ProfilePage from "../settings/ProfilePage";
import SupportPage from "../settings/SupportPage";
import { windowRoutes } from "./routes";

// The route a window shows first at `path`: the deepest match, or none.
function deepest(kind: WindowKind, path: string) {
  const matches = matchRoutes(windowRoutes(kind), path);
  return matches?.at(-1)?.route;
}

function redirectTarget(kind: WindowKind, path: string): string | undefined {
  const element = deepest(kind, path)?.element;
  if (!isValidElement<{ to?: string }>(element)) return undefined;
  return element.props.to;
}

describe("window routes", () => {
  const cases: [WindowKind, string, string][] = [
    // A window opened at its entry document goes to its home route.
    [{ kind: "main" }, "/index.html", "/"],
    [{ kind: "summary" }, "/index.html", "/"],
    [{ kind: "summary" }, "/", "/summary"],
    [{ kind: "dashboard" }, "/", "/profile"],
  ];
  it.each(cases)("%o at %s goes to %s", (kind, path, target) => {
    expect(redirectTarget(kind, path)).toBe(target);
  });

  it("loads the assist bar's home at the main window's root", () => {
    const route = deepest({ kind: "main" }, "/");
    expect(route?.index).toBe(true);
    expect(route?.lazy).toBeTypeOf("function");
  });

  it("shows nothing at an unknown address", () => {
    const route = deepest({ kind: "summary" }, "/nowhere");
    expect(route?.path).toBe("*");
    expect(route?.element).toBeNull();
  });

  it.each([
    ["/settings", GeneralPage],
    ["/profile", ProfilePage],
    ["/language", LanguagePage],
    ["/changelog", ChangelogPage],
    ["/customer-support", SupportPage],
    ["/lumivar", LumivarPage],
  ])("loads the page of %s inside the settings layout", async (path, page) => {
    const matches = matchRoutes(windowRoutes({ kind: "dashboard" }), path) ?? [];
    const route = matches.at(-1)?.route;
    const loaded = typeof route?.lazy === "function" ? await route.lazy() : undefined;
    expect((loaded as { Component?: unknown } | undefined)?.Component).toBe(page);
    expect(matches.at(-2)?.route.errorElement).toBeTruthy();
  });
});

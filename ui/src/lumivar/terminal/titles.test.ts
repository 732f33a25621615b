import { describe, expect, it } from "vitest";
import { makeTab } from "./fake-terminal";
import { inAgentWorkFolder, tabTitle } from "./titles";

describe("tabTitle", () => {
  it.each([
    ["a shell tab in a folder", { shell: "zsh", cwd: "/home/ana/project" }, "zsh · project"],
    ["a trailing slash", { shell: "bash", cwd: "/home/ana/project/" }, "bash · project"],
    ["an agent tab", { agent: { kind: "codex" as const }, cwd: "/srv/app" }, "Codex · app"],
    ["its own title first", { title: "Sign in", agent: { kind: "claude" as const }, cwd: "/w" }, "Sign in · w"],
    ["a private tab has no folder", { agent: { kind: "pi" as const }, private: true, cwd: "/home/ana" }, "Pi"],
    [
      "the agent work folder",
      { agent: { kind: "claude" as const }, cwd: "/home/ana/.brisvale/lumivar" },
      "Claude Code",
    ],
    ["below the agent work folder", { shell: "fish", cwd: "/home/ana/.brisvale/lumivar/meetings/m1" }, "fish"],
    ["no folder", { shell: "zsh", cwd: "" }, "zsh"],
    ["the root", { shell: "zsh", cwd: "/" }, "zsh · /"],
  ])("%s", (_, fields, title) => {
    expect(tabTitle(makeTab({ id: "t", ...fields }))).toBe(title);
  });

  it("tells the agent work folder from folders that only look alike", () => {
    expect(inAgentWorkFolder("C:\\Users\\ana\\.brisvale\\lumivar")).toBe(true);
    expect(inAgentWorkFolder("/home/ana/.brisvale/lumivar-old")).toBe(false);
    expect(inAgentWorkFolder("/home/ana/brisvale/lumivar")).toBe(false);
  });
});

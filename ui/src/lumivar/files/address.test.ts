import { describe, expect, it } from "vitest";
import { homeName, readAddress } from "./address";

describe("readAddress", () => {
  it.each([
    ["", { kind: "home" }],
    ["  This PC ", { kind: "home" }],
    ["this pc", { kind: "home" }],
    ["zsh", { kind: "terminal", shell: "zsh" }],
    ["PowerShell", { kind: "terminal", shell: "powershell" }],
    ["wt", { kind: "terminal", shell: null }],
    ["terminal", { kind: "terminal", shell: null }],
    ["~/Documents", { kind: "path", text: "~/Documents" }],
    [" /tmp ", { kind: "path", text: "/tmp" }],
    ["bashful", { kind: "path", text: "bashful" }],
  ])("%j", (typed, target) => {
    expect(readAddress(typed, "This PC")).toEqual(target);
  });

  it("names home after the system", () => {
    expect(homeName("linux")).toBe("This PC");
    expect(homeName("macos")).toBe("This Mac");
  });
});

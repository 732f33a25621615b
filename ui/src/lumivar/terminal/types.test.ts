import { describe, expect, it } from "vitest";
import { readAttached, readCreated, readFrame, readRunning, readShells, readTabs } from "./types";

const wire = {
  id: "lumivar-1",
  shell: "zsh",
  agent: null,
  cwd: "/home/ana",
  exited: false,
  title: null,
  private: false,
  origin: "general\n",
};

describe("the readers", () => {
  it("reads tabs and skips what is not one", () => {
    const tabs = readTabs([
      wire,
      { ...wire, id: "lumivar-2", agent: { kind: "claude" }, exited: true, title: "Sign in", private: true },
      { ...wire, id: "" },
      { ...wire, id: "x", agent: { kind: "other" } },
      { ...wire, id: "y", cwd: 3 },
      "junk",
    ]);
    expect(tabs).toEqual([
      wire,
      { ...wire, id: "lumivar-2", agent: { kind: "claude" }, exited: true, title: "Sign in", private: true },
    ]);
    expect(readTabs({})).toEqual([]);
  });

  it("reads a create answer with its notice", () => {
    expect(readCreated({ ...wire, notice: "Signed out." })).toEqual({ tab: wire, notice: "Signed out." });
    expect(readCreated({ ...wire, notice: null })?.notice).toBeNull();
    expect(readCreated({ notice: "x" })).toBeUndefined();
  });

  it("reads shells, running agents, attach answers and frames", () => {
    expect(readShells([{ id: "zsh", name: "zsh" }, { id: "fish" }, { name: "nameless" }])).toEqual([
      { id: "zsh", name: "zsh" },
      { id: "fish", name: "fish" },
    ]);
    expect(readRunning({ a: { kind: "pi" }, b: null, c: { kind: "vim" } })).toEqual({ a: "pi", b: null });
    expect(readRunning([{ kind: "pi" }])).toEqual({});
    expect(readAttached({ scrollback: "x", exited: true, view: 3 })).toEqual({
      scrollback: "x",
      exited: true,
      view: 3,
    });
    expect(readAttached({ scrollback: "x" })).toBeUndefined();
    expect(readFrame({ type: "data", data: "a" })).toEqual({ type: "data", data: "a" });
    expect(readFrame({ type: "exit", code: 1 })).toEqual({ type: "exit" });
    expect(readFrame({ type: "data" })).toBeUndefined();
  });
});

import { describe, expect, it } from "vitest";
import {
  connectorChoices,
  connectorText,
  hasClaudeOptions,
  isClaudeAutoOn,
  readClaudeModel,
  readConnector,
  readEffort,
} from "./lumivar-settings";

describe("readConnector", () => {
  it("takes Claude Code when the agent was never chosen, without calling it unreadable", () => {
    expect(readConnector(null)).toEqual({ kind: "claude", unreadable: false });
  });

  it.each(["claude", "codex", "pi"] as const)("reads a stored %s", (kind) => {
    expect(readConnector(`{"kind":"${kind}"}`)).toEqual({ kind, unreadable: false });
  });

  it("keeps the other fields a stored agent may carry", () => {
    expect(readConnector('{"kind":"codex","name":"Codex"}')).toEqual({ kind: "codex", unreadable: false });
  });

  it.each([
    ["not JSON", "{kind: codex"],
    ["an empty text", ""],
    ["a bare name", '"codex"'],
    ["JSON null", "null"],
    ["a list", '["codex"]'],
    ["no kind", "{}"],
    ["an unknown agent", '{"kind":"cursor"}'],
    ["a kind in other case", '{"kind":"Codex"}'],
    ["a kind that is not text", '{"kind":1}'],
  ])("falls back to Claude Code for %s", (_, stored) => {
    expect(readConnector(stored)).toEqual({ kind: "claude", unreadable: true });
  });

  it.each(connectorChoices.map((choice) => choice.value))("reads back what it stores for %s", (kind) => {
    expect(readConnector(connectorText(kind))).toEqual({ kind, unreadable: false });
  });
});

describe("readClaudeModel", () => {
  it.each([
    [null, "sonnet"],
    ["opus", "opus"],
    ["sonnet", "sonnet"],
    ["haiku", "haiku"],
    ["Opus", "sonnet"],
    ["opus-4", "sonnet"],
    ["", "sonnet"],
  ])("reads %j as %s", (stored, model) => {
    expect(readClaudeModel(stored)).toBe(model);
  });
});

describe("readEffort", () => {
  it.each([
    [null, "medium"],
    ["low", "low"],
    ["medium", "medium"],
    ["high", "high"],
    ["max", "medium"],
    ["HIGH", "medium"],
  ])("reads %j as %s", (stored, effort) => {
    expect(readEffort(stored)).toBe(effort);
  });
});

describe("isClaudeAutoOn", () => {
  it.each([
    [null, true],
    ["true", true],
    ["", true],
    ["0", true],
    ["false", false],
  ])("reads %j as %s", (stored, on) => {
    expect(isClaudeAutoOn(stored)).toBe(on);
  });
});

describe("hasClaudeOptions", () => {
  it.each([
    ["claude", true],
    ["codex", false],
    ["pi", false],
  ] as const)("%s: %s", (kind, shown) => {
    expect(hasClaudeOptions(kind)).toBe(shown);
  });
});

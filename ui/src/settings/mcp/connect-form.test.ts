import { describe, expect, it } from "vitest";
import {
  canCreate,
  canSaveScopes,
  chooseProfile,
  connectButtonState,
  createArgs,
  limitName,
  newConnectForm,
  serverLine,
  toggleScope,
} from "./connect-form";
import type { McpClient, McpStatus } from "./mcp-status";

const catalogue = [
  { name: "meetings:read", defaultOn: true },
  { name: "transcripts:read", defaultOn: true },
  { name: "recording:control", defaultOn: false },
  { name: "calendar:write", defaultOn: false },
];
const status = (o: Partial<McpStatus> = {}): McpStatus => ({
  enabled: true,
  running: true,
  error: null,
  scopes: catalogue,
  maxClients: 5,
  launcherPath: null,
  launcherWarning: null,
  ...o,
});
const clients = (n: number): McpClient[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `c${i}`,
    name: `c${i}`,
    clientProfile: "other",
    scopes: [],
    createdAt: 0,
    expiresAt: null,
    lastUsedAt: null,
  }));

describe("the connect form", () => {
  it("starts with the first profile, its label as the name, the default scopes and 90 days", () => {
    expect(newConnectForm(catalogue)).toEqual({
      profile: "claude-code",
      name: "Claude Code",
      scopes: ["meetings:read", "transcripts:read"],
      expiresInDays: 90,
    });
  });

  it("names the connection after a chosen profile, replacing a typed name", () => {
    const form = { ...newConnectForm(catalogue), name: "My own name" };
    expect(chooseProfile(form, "claude-desktop")).toMatchObject({ profile: "claude-desktop", name: "Claude Desktop" });
  });

  it.each([
    ["a".repeat(60), "a".repeat(60)],
    ["a".repeat(61), "a".repeat(60)],
    ["😀".repeat(61), "😀".repeat(60)],
    ["", ""],
  ])("limits a name of %j characters to 60", (typed, kept) => {
    expect(limitName(typed)).toBe(kept);
  });

  it.each([
    [
      "ticks a scope in the catalogue's order",
      ["calendar:write"],
      "meetings:read",
      true,
      ["meetings:read", "calendar:write"],
    ],
    ["unticks a scope", ["meetings:read", "calendar:write"], "meetings:read", false, ["calendar:write"]],
    [
      "drops names the catalogue lacks",
      ["gone:read", "meetings:read"],
      "calendar:write",
      true,
      ["meetings:read", "calendar:write"],
    ],
  ])("%s", (_, chosen, name, on, result) => {
    expect(toggleScope(catalogue, chosen, name, on)).toEqual(result);
  });

  it.each([
    ["a complete form while running", {}, true, false, true],
    ["while busy", {}, true, true, false],
    ["while the server is not running", {}, false, false, false],
    ["with no scope ticked", { scopes: [] }, true, false, false],
    ["with an empty name", { name: "" }, true, false, false],
    ["with a name of spaces", { name: "   " }, true, false, false],
  ])("Create token with %s: %s", (_, change, running, busy, enabled) => {
    expect(canCreate({ ...newConnectForm(catalogue), ...change }, running, busy)).toBe(enabled);
  });

  it.each([
    [90, 90],
    [null, null],
  ] as const)("sends expiry %s as expiresInDays %s, with the trimmed name", (days, sent) => {
    const form = { ...chooseProfile(newConnectForm(catalogue), "codex"), name: "  Codex  ", expiresInDays: days };
    expect(createArgs(form)).toEqual({
      name: "Codex",
      clientProfile: "codex",
      scopes: ["meetings:read", "transcripts:read"],
      expiresInDays: sent,
    });
  });

  it.each([
    [["meetings:read"], false, true],
    [["meetings:read"], true, false],
    [[], false, false],
  ])("Save with scopes %j while saving=%s is enabled: %s", (chosen, saving, enabled) => {
    expect(canSaveScopes(chosen, saving)).toBe(enabled);
  });
});

describe("Connect an assistant", () => {
  it.each([
    ["running below the limit", status(), 4, { disabled: false, title: undefined }],
    ["not running", status({ running: false }), 0, { disabled: true, title: undefined }],
    ["at the limit", status(), 5, { disabled: true, title: "At most 5 assistants" }],
    ["above a lower limit", status({ maxClients: 3 }), 4, { disabled: true, title: "At most 3 assistants" }],
  ])("%s", (_, s, count, state) => {
    expect(connectButtonState(s, clients(count))).toEqual(state);
  });
});

describe("the server line", () => {
  const trust = " Claude and Codex keep what they read in their own history. Only connect assistants you trust.";
  it.each([
    ["running", status(), `Running on this computer only, with no network port.${trust}`],
    ["stopped with an error", status({ running: false, error: "bind failed" }), `Not running: bind failed${trust}`],
    ["stopped without an error", status({ running: false }), `Not running.${trust}`],
  ])("%s", (_, s, line) => {
    expect(serverLine(s)).toBe(line);
  });
});

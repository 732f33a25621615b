import { describe, expect, it } from "vitest";
import { readClients, readCreatedToken, readStatus } from "./mcp-status";

describe("reading the server status", () => {
  it("takes every field of the back end's record", () => {
    expect(
      readStatus({
        enabled: true,
        running: false,
        error: "address in use",
        scopes: [
          { name: "meetings:read", defaultOn: true },
          { name: "calendar:write", defaultOn: false },
        ],
        maxClients: 5,
        launcherPath: "/opt/brisvale/brisvale",
        launcherWarning: "Move Brisvale first.",
      }),
    ).toEqual({
      enabled: true,
      running: false,
      error: "address in use",
      scopes: [
        { name: "meetings:read", defaultOn: true },
        { name: "calendar:write", defaultOn: false },
      ],
      maxClients: 5,
      launcherPath: "/opt/brisvale/brisvale",
      launcherWarning: "Move Brisvale first.",
    });
  });

  it("falls back to empty values for missing or odd fields, and drops scopes without a name", () => {
    expect(readStatus({ enabled: false, scopes: [{ defaultOn: true }, "x", { name: "live:read" }] })).toEqual({
      enabled: false,
      running: false,
      error: null,
      scopes: [{ name: "live:read", defaultOn: false }],
      maxClients: 0,
      launcherPath: null,
      launcherWarning: null,
    });
  });

  it.each([[null], ["on"], [[]], [{ running: true }]])("refuses %j as a status", (answer) => {
    expect(readStatus(answer)).toBeUndefined();
  });
});

describe("reading the connected clients", () => {
  it("keeps the rows with an id and fills in what is missing", () => {
    expect(
      readClients([
        {
          id: "a",
          name: "Codex",
          clientProfile: "codex",
          scopes: ["meetings:read", 3],
          createdAt: 10,
          expiresAt: null,
          lastUsedAt: 20,
        },
        { name: "no id" },
        { id: "b" },
      ]),
    ).toEqual([
      {
        id: "a",
        name: "Codex",
        clientProfile: "codex",
        scopes: ["meetings:read"],
        createdAt: 10,
        expiresAt: null,
        lastUsedAt: 20,
      },
      { id: "b", name: "", clientProfile: "", scopes: [], createdAt: 0, expiresAt: null, lastUsedAt: null },
    ]);
  });

  it.each([[null], [{ clients: [] }], ["x"]])("reads %j as no clients", (answer) => {
    expect(readClients(answer)).toEqual([]);
  });
});

describe("reading a created client's token", () => {
  it.each([
    [{ client: { id: "a" }, token: "bv_123" }, "bv_123"],
    [{ token: "" }, undefined],
    [{ client: { id: "a" } }, undefined],
    [null, undefined],
  ])("from %j", (answer, token) => {
    expect(readCreatedToken(answer)).toBe(token);
  });
});

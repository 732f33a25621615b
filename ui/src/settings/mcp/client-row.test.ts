import { describe, expect, it } from "vitest";
import { clientRowText } from "./client-row";
import type { McpClient } from "./mcp-status";

const day = (iso: string) => new Date(`${iso}T12:00:00`).getTime();
const client = (o: Partial<McpClient> = {}): McpClient => ({
  id: "c1",
  name: "Laptop agent",
  clientProfile: "claude-code",
  scopes: ["meetings:read", "transcripts:read"],
  createdAt: day("2026-01-02"),
  expiresAt: day("2026-04-02"),
  lastUsedAt: day("2026-01-05"),
  ...o,
});

describe("a connected assistant's row", () => {
  it("names the assistant with its kind, then lists permissions, last use and expiry", () => {
    expect(clientRowText(client(), "en-US")).toEqual({
      title: "Laptop agent · Claude Code",
      detail: "meetings:read, transcripts:read · last used 1/5/2026 · expires 4/2/2026",
    });
  });

  it.each([
    ["codex", "Codex"],
    ["claude-desktop", "Claude Desktop"],
    ["pi", "Pi"],
    ["other", "Other"],
    ["cursor", "cursor"],
  ])("shows the profile %s as %s", (clientProfile, label) => {
    expect(clientRowText(client({ clientProfile })).title).toBe(`Laptop agent · ${label}`);
  });

  it("says never for an assistant that was never used and never expires", () => {
    expect(clientRowText(client({ lastUsedAt: null, expiresAt: null }), "en-US").detail).toBe(
      "meetings:read, transcripts:read · last used never · expires never",
    );
  });
});

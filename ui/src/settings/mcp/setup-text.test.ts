import { describe, expect, it } from "vitest";
import { setupText } from "./setup-text";

const launcher = "/Applications/Brisvale.app/Contents/MacOS/brisvale";

describe("the set-up text", () => {
  it.each([
    ["claude-code", `claude mcp add brisvale -e BRISVALE_MCP_TOKEN=tok-1 "--" "${launcher}" --mcp-stdio`],
    ["codex", `codex mcp add brisvale --env BRISVALE_MCP_TOKEN=tok-1 "--" "${launcher}" --mcp-stdio`],
    ["pi", `pi mcp add brisvale --env BRISVALE_MCP_TOKEN=tok-1 "--" "${launcher}" --mcp-stdio`],
    ["other", `Command: "${launcher}" --mcp-stdio\nEnvironment: BRISVALE_MCP_TOKEN=tok-1`],
    ["something-new", `Command: "${launcher}" --mcp-stdio\nEnvironment: BRISVALE_MCP_TOKEN=tok-1`],
  ])("for %s", (profile, text) => {
    expect(setupText(profile, "tok-1", launcher)).toBe(text);
  });

  it("for Claude Desktop: two comment lines, then the server entry as compact JSON", () => {
    expect(setupText("claude-desktop", "tok-1", launcher).split("\n")).toEqual([
      '# Press "Add to Claude Desktop", then quit Claude Desktop and open it again.',
      '# Or add this by hand under "mcpServers" (Claude Desktop → Settings → Developer → Edit config):',
      `"brisvale": {"command":"${launcher}","args":["--mcp-stdio"],"env":{"BRISVALE_MCP_TOKEN":"tok-1"}}`,
    ]);
  });

  it.each([
    ["codex", 'codex mcp add brisvale --env BRISVALE_MCP_TOKEN=t "--" "brisvale" --mcp-stdio'],
    ["other", 'Command: "brisvale" --mcp-stdio\nEnvironment: BRISVALE_MCP_TOKEN=t'],
    ["claude-desktop", '"brisvale": {"command":"brisvale","args":["--mcp-stdio"],"env":{"BRISVALE_MCP_TOKEN":"t"}}'],
  ])("without a launcher path, %s starts the program by its name", (profile, text) => {
    expect(setupText(profile, "t", null)).toContain(text);
  });

  it("keeps a launcher with shell characters inside its quotes, and valid JSON for Claude Desktop", () => {
    const odd = '/tmp/my "apps"/$HOME`x`\\brisvale';
    expect(setupText("claude-code", "t", odd)).toBe(
      'claude mcp add brisvale -e BRISVALE_MCP_TOKEN=t "--" "/tmp/my \\"apps\\"/\\$HOME\\`x\\`\\\\brisvale" --mcp-stdio',
    );
    const entry = setupText("claude-desktop", "t", odd).split("\n")[2] ?? "";
    expect(JSON.parse(`{${entry}}`)).toEqual({
      brisvale: { command: odd, args: ["--mcp-stdio"], env: { BRISVALE_MCP_TOKEN: "t" } },
    });
  });
});

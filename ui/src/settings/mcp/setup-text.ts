// The one-time set-up text shown after a token is created: what the user pastes into a
// terminal or a config file so the assistant starts this program's stdio bridge with the
// token in its environment. The launcher is always written in double quotes.

export const tokenVariable = "BRISVALE_MCP_TOKEN";
export const bridgeFlag = "--mcp-stdio";
// Used when the back end cannot tell where the program runs: the name found on the PATH.
export const fallbackLauncher = "brisvale";

// The launcher inside double quotes for a shell: the characters a shell still reads
// inside double quotes are escaped, so an odd folder name cannot break the command.
function shellQuoted(launcher: string): string {
  return `"${launcher.replace(/["\\$`]/g, (c) => `\\${c}`)}"`;
}

function addCommand(program: string, envOption: string, token: string, launcher: string): string {
  return `${program} mcp add brisvale ${envOption} ${tokenVariable}=${token} "--" ${shellQuoted(launcher)} ${bridgeFlag}`;
}

function claudeDesktopText(token: string, launcher: string): string {
  const server = { command: launcher, args: [bridgeFlag], env: { [tokenVariable]: token } };
  return [
    '# Press "Add to Claude Desktop", then quit Claude Desktop and open it again.',
    '# Or add this by hand under "mcpServers" (Claude Desktop → Settings → Developer → Edit config):',
    `"brisvale": ${JSON.stringify(server)}`,
  ].join("\n");
}

// The text for a profile id; a profile this interface does not know gets the plain form.
export function setupText(profile: string, token: string, launcherPath: string | null): string {
  const launcher = launcherPath ?? fallbackLauncher;
  switch (profile) {
    case "claude-code":
      return addCommand("claude", "-e", token, launcher);
    case "codex":
      return addCommand("codex", "--env", token, launcher);
    case "pi":
      return addCommand("pi", "--env", token, launcher);
    case "claude-desktop":
      return claudeDesktopText(token, launcher);
    default:
      return `Command: ${shellQuoted(launcher)} ${bridgeFlag}\nEnvironment: ${tokenVariable}=${token}`;
  }
}

// What a tab is called in the strip: its own title, else the agent program's name or the
// shell, followed by " · " and the last name of its folder, unless the tab is private
// (it has no folder of its own) or runs in the agent work folder, whose name says nothing.
import { baseName } from "../files/paths";
import type { TermTab } from "./types";
import { connectorNames } from "./types";

export const titleSeparator = " · ";

// The agent work folder "~/.brisvale/lumivar" and everything below it.
export function inAgentWorkFolder(cwd: string): boolean {
  const path = cwd.replaceAll("\\", "/").replace(/\/+$/, "");
  return path.endsWith("/.brisvale/lumivar") || path.includes("/.brisvale/lumivar/");
}

export function tabTitle(tab: TermTab): string {
  const name = tab.title ?? (tab.agent !== null ? connectorNames[tab.agent.kind] : tab.shell);
  if (tab.private || tab.cwd === "" || inAgentWorkFolder(tab.cwd)) return name;
  return `${name}${titleSeparator}${baseName(tab.cwd)}`;
}

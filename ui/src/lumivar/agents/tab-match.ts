// Which open tab serves the agent for the current mode and meeting. A tab's origin is the
// mode id, a line feed and the meeting id (empty outside a meeting); its meeting part names
// the meeting it belongs to. Folders are compared as the file system would: with forward
// slashes, without a trailing slash, and ignoring letter case except on macOS, whose
// folders are looked up as written here.
import type { ConnectorKind, TermTab } from "../terminal/types";

export function meetingOfOrigin(origin: string | null): string {
  if (origin === null) return "";
  const at = origin.indexOf("\n");
  return at < 0 ? "" : origin.slice(at + 1);
}

export function folderKey(path: string, platform: string): string {
  const slashed = path.replaceAll("\\", "/");
  const trimmed = slashed.length > 1 ? slashed.replace(/\/+$/, "") : slashed;
  const kept = trimmed === "" ? "/" : trimmed;
  return platform === "macos" ? kept : kept.toLowerCase();
}

export const sameFolder = (a: string, b: string, platform: string): boolean =>
  folderKey(a, platform) === folderKey(b, platform);

const runsAgent = (tab: TermTab, kind: ConnectorKind): boolean => !tab.exited && tab.agent?.kind === kind;

// The agent's tab of this origin in `folder`, or its private tab when there is no folder.
export function agentTabFor(
  tabs: readonly TermTab[],
  kind: ConnectorKind,
  origin: string,
  folder: string | null,
  platform: string,
): TermTab | undefined {
  return tabs.find(
    (tab) =>
      runsAgent(tab, kind) &&
      tab.origin === origin &&
      (folder === null ? tab.private : !tab.private && sameFolder(tab.cwd, folder, platform)),
  );
}

// Any running tab of the agent for this origin.
export const anyAgentTab = (tabs: readonly TermTab[], kind: ConnectorKind, origin: string): TermTab | undefined =>
  tabs.find((tab) => runsAgent(tab, kind) && tab.origin === origin);

// At a change of meeting: what happens to the tabs that belong to another meeting. Agent
// tabs whose program ended are closed; running ones, and shell tabs, are ended by the back
// end (which keeps a shell that runs no agent); shell tabs also lose their origin here.
// Tabs already handled are left alone, so a tab is handled once however often the
// meeting changes.
export interface EndStep {
  id: string;
  step: "close" | "end";
  clearOrigin: boolean;
}

export function meetingEndSteps(
  tabs: readonly TermTab[],
  meetingId: string | null,
  handled: ReadonlySet<string>,
): EndStep[] {
  return tabs.flatMap((tab): EndStep[] => {
    const meeting = meetingOfOrigin(tab.origin);
    if (meeting === "" || meeting === (meetingId ?? "") || handled.has(tab.id)) return [];
    if (tab.agent === null) return [{ id: tab.id, step: "end", clearOrigin: true }];
    return [{ id: tab.id, step: tab.exited ? "close" : "end", clearOrigin: false }];
  });
}

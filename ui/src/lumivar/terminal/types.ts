// The terminal tabs as the back end describes them, and the readers that check its
// answers: a tab (`lumivar_term_list`, `lumivar_term_create`), a shell offered for new
// tabs (`lumivar_shells`), the agent programs running in tabs (`lumivar_term_running`),
// an attachment (`lumivar_term_attach`) and the frames of its output channel. A reader
// answers undefined (or skips the item) for what does not have the expected form.

export type ConnectorKind = "claude" | "codex" | "pi";

export const connectorKinds: readonly ConnectorKind[] = ["claude", "codex", "pi"];

export const connectorNames: Readonly<Record<ConnectorKind, string>> = {
  claude: "Claude Code",
  codex: "Codex",
  pi: "Pi",
};

export interface TermTab {
  id: string;
  // The shell's label ("zsh", "bash" ...).
  shell: string;
  // The agent program the tab was created for; null for a plain shell.
  agent: { kind: ConnectorKind } | null;
  cwd: string;
  exited: boolean;
  title: string | null;
  private: boolean;
  // The mode id, a line feed and the meeting id (empty outside a meeting).
  origin: string | null;
}

export interface ShellInfo {
  // The name `lumivar_term_create` takes ("zsh").
  id: string;
  name: string;
}

export interface Attached {
  scrollback: string;
  exited: boolean;
  view: number;
}

export type TermFrame = { type: "data"; data: string } | { type: "exit" };

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null;
const isKind = (value: unknown): value is ConnectorKind =>
  typeof value === "string" && (connectorKinds as readonly string[]).includes(value);

export function readConnector(value: unknown): { kind: ConnectorKind } | null | undefined {
  if (value === null) return null;
  if (isObject(value) && isKind(value.kind)) return { kind: value.kind };
  return undefined;
}

export function readTab(value: unknown): TermTab | undefined {
  if (!isObject(value)) return undefined;
  const { id, shell, cwd, title, origin } = value;
  const agent = readConnector(value.agent ?? null);
  if (typeof id !== "string" || id === "" || typeof shell !== "string" || typeof cwd !== "string") return undefined;
  if (agent === undefined) return undefined;
  return {
    id,
    shell,
    agent,
    cwd,
    exited: value.exited === true,
    title: typeof title === "string" && title !== "" ? title : null,
    private: value.private === true,
    origin: typeof origin === "string" ? origin : null,
  };
}

export function readTabs(value: unknown): TermTab[] {
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).flatMap((item) => {
    const tab = readTab(item);
    return tab === undefined ? [] : [tab];
  });
}

// A create answer: the tab and the notice it may carry.
export function readCreated(value: unknown): { tab: TermTab; notice: string | null } | undefined {
  const tab = readTab(value);
  if (tab === undefined) return undefined;
  const notice = (value as Fields).notice;
  return { tab, notice: typeof notice === "string" && notice !== "" ? notice : null };
}

export function readShells(value: unknown): ShellInfo[] {
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).flatMap((item) => {
    if (!isObject(item) || typeof item.id !== "string" || item.id === "") return [];
    return [{ id: item.id, name: typeof item.name === "string" && item.name !== "" ? item.name : item.id }];
  });
}

// Tab id → the agent program running in it, or null; tabs the answer leaves out run none.
export function readRunning(value: unknown): Record<string, ConnectorKind | null> {
  const running: Record<string, ConnectorKind | null> = {};
  if (!isObject(value) || Array.isArray(value)) return running;
  for (const [id, connector] of Object.entries(value)) {
    const read = readConnector(connector);
    if (read !== undefined) running[id] = read === null ? null : read.kind;
  }
  return running;
}

export function readAttached(value: unknown): Attached | undefined {
  if (!isObject(value) || typeof value.view !== "number") return undefined;
  return {
    scrollback: typeof value.scrollback === "string" ? value.scrollback : "",
    exited: value.exited === true,
    view: value.view,
  };
}

export function readFrame(value: unknown): TermFrame | undefined {
  if (!isObject(value)) return undefined;
  if (value.type === "exit") return { type: "exit" };
  if (value.type === "data" && typeof value.data === "string") return { type: "data", data: value.data };
  return undefined;
}

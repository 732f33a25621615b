// Lumivar's choices kept in local storage, shared by every window: the agent new tabs start
// ("lumivar_connector", JSON with `kind`), the Claude model, the effort and whether Claude
// acts without asking. Each reader turns a stored text into a value, a missing or unusable
// text into the default; each writer gives the text to store.

export const connectorKey = "lumivar_connector";
export const claudeModelKey = "lumivar_claude_model_v2";
export const effortKey = "lumivar_effort";
export const claudeAutoKey = "lumivar_claude_auto";

export type ConnectorKind = "claude" | "codex" | "pi";
export type ClaudeModel = "opus" | "sonnet" | "haiku";
export type Effort = "low" | "medium" | "high";

export interface Choice<T extends string> {
  value: T;
  label: string;
}

export const connectorChoices: readonly Choice<ConnectorKind>[] = [
  { value: "claude", label: "Claude Code" },
  { value: "codex", label: "Codex" },
  { value: "pi", label: "Pi" },
];

export const claudeModelChoices: readonly Choice<ClaudeModel>[] = [
  { value: "opus", label: "Opus 4.6" },
  { value: "sonnet", label: "Sonnet" },
  { value: "haiku", label: "Haiku" },
];

export const effortChoices: readonly Choice<Effort>[] = [
  { value: "low", label: "Low" },
  { value: "medium", label: "Medium" },
  { value: "high", label: "High" },
];

export const defaultConnector: ConnectorKind = "claude";
export const defaultClaudeModel: ClaudeModel = "sonnet";
export const defaultEffort: Effort = "medium";

function oneOf<T extends string>(choices: readonly Choice<T>[], value: unknown): T | undefined {
  return choices.find((choice) => choice.value === value)?.value;
}

// The stored agent. A text that is not JSON naming a known agent is unreadable: Claude Code
// is used instead and `unreadable` says so, so that the assist bar can tell the user once.
// A setting never made is simply the default.
export function readConnector(stored: string | null): { kind: ConnectorKind; unreadable: boolean } {
  if (stored === null) return { kind: defaultConnector, unreadable: false };
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return { kind: defaultConnector, unreadable: true };
  }
  const kind =
    typeof parsed === "object" && parsed !== null
      ? oneOf(connectorChoices, (parsed as { kind?: unknown }).kind)
      : undefined;
  return kind === undefined ? { kind: defaultConnector, unreadable: true } : { kind, unreadable: false };
}

export const connectorText = (kind: ConnectorKind): string => JSON.stringify({ kind });

export const readClaudeModel = (stored: string | null): ClaudeModel =>
  oneOf(claudeModelChoices, stored) ?? defaultClaudeModel;

export const readEffort = (stored: string | null): Effort => oneOf(effortChoices, stored) ?? defaultEffort;

// Anything but "false" means on, so a setting never made is on.
export const isClaudeAutoOn = (stored: string | null): boolean => stored !== "false";

export const claudeAutoText = (on: boolean): string => (on ? "true" : "false");

// The Claude model and the auto mode apply to Claude Code only.
export const hasClaudeOptions = (kind: ConnectorKind): boolean => kind === "claude";

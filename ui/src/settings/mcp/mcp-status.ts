// Readers of the MCP server's answers: the server status, the connected clients and the
// token of a newly created client. Answers come from the back end as loose JSON; a field of
// the wrong kind falls back to its empty value so one odd field never hides the page.

export interface ScopeInfo {
  name: string;
  defaultOn: boolean;
}

export interface McpStatus {
  enabled: boolean;
  running: boolean;
  error: string | null;
  scopes: ScopeInfo[];
  maxClients: number;
  launcherPath: string | null;
  launcherWarning: string | null;
}

export interface McpClient {
  id: string;
  name: string;
  clientProfile: string;
  scopes: string[];
  createdAt: number;
  expiresAt: number | null;
  lastUsedAt: number | null;
}

type Loose = Record<string, unknown>;

const isRecord = (value: unknown): value is Loose => typeof value === "object" && value !== null;
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const numberOrNull = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

function readScope(value: unknown): ScopeInfo[] {
  if (!isRecord(value) || typeof value.name !== "string") return [];
  return [{ name: value.name, defaultOn: value.defaultOn === true }];
}

// The status record, or undefined when the answer is not one.
export function readStatus(answer: unknown): McpStatus | undefined {
  if (!isRecord(answer) || typeof answer.enabled !== "boolean") return undefined;
  return {
    enabled: answer.enabled,
    running: answer.running === true,
    error: textOrNull(answer.error),
    scopes: Array.isArray(answer.scopes) ? answer.scopes.flatMap(readScope) : [],
    maxClients: numberOrNull(answer.maxClients) ?? 0,
    launcherPath: textOrNull(answer.launcherPath),
    launcherWarning: textOrNull(answer.launcherWarning),
  };
}

function readClient(value: unknown): McpClient[] {
  if (!isRecord(value) || typeof value.id !== "string") return [];
  return [
    {
      id: value.id,
      name: typeof value.name === "string" ? value.name : "",
      clientProfile: typeof value.clientProfile === "string" ? value.clientProfile : "",
      scopes: texts(value.scopes),
      createdAt: numberOrNull(value.createdAt) ?? 0,
      expiresAt: numberOrNull(value.expiresAt),
      lastUsedAt: numberOrNull(value.lastUsedAt),
    },
  ];
}

// The connected clients; anything that is not a list reads as none.
export function readClients(answer: unknown): McpClient[] {
  return Array.isArray(answer) ? answer.flatMap(readClient) : [];
}

// The plain token of a created client, or undefined when the answer carries none.
export function readCreatedToken(answer: unknown): string | undefined {
  if (!isRecord(answer) || typeof answer.token !== "string" || answer.token === "") return undefined;
  return answer.token;
}

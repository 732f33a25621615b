// The two lines that describe one connected assistant in the list: its name with the kind
// of assistant, then its permissions, when it was last used and when it expires.

import type { McpClient } from "./mcp-status";
import { profileLabel } from "./profiles";

export interface ClientRowText {
  title: string;
  detail: string;
}

const localDate = (ms: number | null, locale: string | undefined): string =>
  ms === null ? "never" : new Date(ms).toLocaleDateString(locale);

export function clientRowText(client: McpClient, locale?: string): ClientRowText {
  return {
    title: `${client.name} · ${profileLabel(client.clientProfile)}`,
    detail:
      `${client.scopes.join(", ")} · last used ${localDate(client.lastUsedAt, locale)}` +
      ` · expires ${localDate(client.expiresAt, locale)}`,
  };
}

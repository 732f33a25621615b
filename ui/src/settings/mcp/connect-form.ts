// The rules of the page's controls: the connect form's state with what "Create token"
// sends, when the buttons may be pressed, ticking scopes, and the server's status line.

import type { McpClient, McpStatus, ScopeInfo } from "./mcp-status";
import type { ExpiryDays, ProfileId } from "./profiles";
import { defaultExpiryDays, profileLabel, profiles } from "./profiles";

export const nameMaxChars = 60;

export interface ConnectForm {
  profile: ProfileId;
  name: string;
  scopes: string[];
  expiresInDays: ExpiryDays;
}

// A fresh form: the first profile with its label as the name, the scopes the catalogue
// turns on by default and the default expiry.
export function newConnectForm(catalogue: readonly ScopeInfo[]): ConnectForm {
  const first = profiles[0]?.id ?? "other";
  return {
    profile: first,
    name: profileLabel(first),
    scopes: catalogue.filter((scope) => scope.defaultOn).map((scope) => scope.name),
    expiresInDays: defaultExpiryDays,
  };
}

// Choosing a profile also names the connection after it.
export function chooseProfile(form: ConnectForm, profile: ProfileId): ConnectForm {
  return { ...form, profile, name: profileLabel(profile) };
}

// The typed name, cut to the longest name a connection may have (by characters, not
// UTF-16 units, so a cut never splits a character).
export function limitName(name: string): string {
  const chars = Array.from(name);
  return chars.length > nameMaxChars ? chars.slice(0, nameMaxChars).join("") : name;
}

// Ticks or unticks a scope; the result keeps the catalogue's order.
export function toggleScope(
  catalogue: readonly ScopeInfo[],
  chosen: readonly string[],
  name: string,
  on: boolean,
): string[] {
  return catalogue.map((scope) => scope.name).filter((scope) => (scope === name ? on : chosen.includes(scope)));
}

export function canCreate(form: ConnectForm, running: boolean, busy: boolean): boolean {
  return !busy && running && form.scopes.length > 0 && form.name.trim() !== "";
}

export function createArgs(form: ConnectForm): Record<string, unknown> {
  return {
    name: form.name.trim(),
    clientProfile: form.profile,
    scopes: form.scopes,
    expiresInDays: form.expiresInDays,
  };
}

export function canSaveScopes(chosen: readonly string[], saving: boolean): boolean {
  return !saving && chosen.length > 0;
}

// "Connect an assistant": usable only while the server runs and below the client limit,
// and at the limit it says why.
export function connectButtonState(
  status: McpStatus,
  clients: readonly McpClient[],
): { disabled: boolean; title: string | undefined } {
  const full = clients.length >= status.maxClients;
  return {
    disabled: !status.running || full,
    title: full ? `At most ${status.maxClients} assistants` : undefined,
  };
}

export const trustText =
  "Claude and Codex keep what they read in their own history. Only connect assistants you trust.";

// The line under the switch while the server is on.
export function serverLine(status: McpStatus): string {
  const state = status.running
    ? "Running on this computer only, with no network port."
    : status.error !== null
      ? `Not running: ${status.error}`
      : "Not running.";
  return `${state} ${trustText}`;
}

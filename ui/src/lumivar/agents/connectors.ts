// The agent programs as the back end reports them (`lumivar_connectors`,
// `lumivar_connector_status`), and what the screens make of a report: whether an agent is
// ready to use, the short state in the agent chooser, the state of its row on the setup
// screen, and the ways to sign in to it.
//
// An agent is ready when it is installed and either the user trusted it ("Use anyway") or
// it is neither signed out, nor key-rejected, nor marked rejected by what its tab printed.
import type { ConnectorKind } from "../terminal/types";
import { connectorKinds, connectorNames } from "../terminal/types";

export type SignIn = "signedIn" | "signedOut" | "unknown" | "keyRejected" | "keySaved";

const signIns: readonly SignIn[] = ["signedIn", "signedOut", "unknown", "keyRejected", "keySaved"];

export interface ConnectorStatus {
  connector: ConnectorKind;
  name: string;
  installed: boolean;
  // The command that installs the program.
  installHint: string;
  signIn: SignIn;
  // The newest change of the agent's sign-in files (Unix ms), 0 without any.
  loginStamp: number;
}

export type Statuses = Partial<Record<ConnectorKind, ConnectorStatus>>;

// What the user decided or the tabs showed about the agents, beside the reports.
export interface SignInNotes {
  // Agents the user chose to start anyway ("Use anyway").
  trusted: ReadonlySet<ConnectorKind>;
  // Agents whose sign-in a tab showed as rejected.
  rejected: ReadonlySet<ConnectorKind>;
}

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null;

export function readStatus(value: unknown): ConnectorStatus | undefined {
  if (!isObject(value) || !isObject(value.connector)) return undefined;
  const kind = value.connector.kind;
  if (typeof kind !== "string" || !(connectorKinds as readonly string[]).includes(kind)) return undefined;
  const connector = kind as ConnectorKind;
  const signIn = (signIns as readonly unknown[]).includes(value.signIn) ? (value.signIn as SignIn) : "unknown";
  return {
    connector,
    name: typeof value.name === "string" && value.name !== "" ? value.name : connectorNames[connector],
    installed: value.installed === true,
    installHint: typeof value.installHint === "string" ? value.installHint : "",
    signIn,
    loginStamp: typeof value.loginStamp === "number" && Number.isFinite(value.loginStamp) ? value.loginStamp : 0,
  };
}

// The reports of a `lumivar_connectors` answer by agent; what cannot be read is left out.
export function readStatuses(value: unknown): Statuses {
  const statuses: Statuses = {};
  if (!Array.isArray(value)) return statuses;
  for (const item of value as unknown[]) {
    const status = readStatus(item);
    if (status !== undefined) statuses[status.connector] = status;
  }
  return statuses;
}

export function isReady(status: ConnectorStatus | undefined, notes: SignInNotes): boolean {
  if (status === undefined || !status.installed) return false;
  const kind = status.connector;
  if (notes.trusted.has(kind)) return true;
  return status.signIn !== "signedOut" && status.signIn !== "keyRejected" && !notes.rejected.has(kind);
}

// The sign-in of a ready agent: one the user trusted against a signed-out or rejected
// report is only checked when the agent starts.
function usableSignIn(status: ConnectorStatus): SignIn {
  return status.signIn === "signedOut" || status.signIn === "keyRejected" ? "unknown" : status.signIn;
}

// How the agent's sign-in reads once it is usable.
export function signInText(signIn: SignIn): string {
  if (signIn === "keySaved") return "Key saved · checked on first use";
  if (signIn === "signedIn") return "Connected";
  return "Sign-in checked on first use";
}

// The state beside an agent in the agent chooser.
export function chooserState(status: ConnectorStatus | undefined, notes: SignInNotes): string {
  if (status === undefined) return "Checking";
  if (!status.installed) return "Not installed";
  if (isReady(status, notes)) return signInText(usableSignIn(status));
  if (status.signIn === "keyRejected" || notes.rejected.has(status.connector)) return "Sign-in rejected";
  return "Needs sign-in";
}

export type SetupKind = "missing" | "signedOut" | "ready";

// An agent's row on the setup screen: its state text and which actions it offers.
export function setupRow(
  status: ConnectorStatus,
  notes: SignInNotes,
  selected: boolean,
): { kind: SetupKind; text: string } {
  if (!status.installed) return { kind: "missing", text: "Not installed" };
  if (!isReady(status, notes)) {
    if (status.signIn === "keyRejected") return { kind: "signedOut", text: "Key rejected · sign in again" };
    if (notes.rejected.has(status.connector)) return { kind: "signedOut", text: "Sign-in rejected · sign in again" };
    return { kind: "signedOut", text: "Installed · not signed in" };
  }
  const signIn = usableSignIn(status);
  if (signIn === "signedIn") return { kind: "ready", text: selected ? "Ready · selected" : "Ready" };
  const text = signInText(signIn);
  return { kind: "ready", text: selected ? `${text} · selected` : text };
}

// The key an agent's API uses: with a saved key, a rejection seen in a tab is the key's.
export const usesKey = (status: ConnectorStatus | undefined): boolean =>
  status !== undefined && (status.signIn === "keySaved" || status.signIn === "keyRejected");

export type SignInMethod = "account" | "console" | "sso" | "deviceCode" | "apiKey";

export interface MethodChoice {
  method: SignInMethod;
  label: string;
  detail: string;
}

export const signInMethods: Readonly<Record<ConnectorKind, readonly MethodChoice[]>> = {
  claude: [
    { method: "account", label: "Claude subscription", detail: "Pro or Max plan" },
    { method: "console", label: "Anthropic Console", detail: "Pay per use (API)" },
    { method: "sso", label: "Company SSO", detail: "Your company's login" },
  ],
  codex: [
    { method: "account", label: "ChatGPT account", detail: "Plus, Pro or Team plan" },
    {
      method: "deviceCode",
      label: "Device code",
      detail: "Sign in on another device (enable it in ChatGPT settings)",
    },
    { method: "apiKey", label: "API key", detail: "Pay per use with an OpenAI key" },
  ],
  pi: [{ method: "account", label: "Pi", detail: "Type /login in Pi" }],
};

// What an OpenAI key looks like, shown in the empty key field.
export const apiKeyPlaceholder = "sk-...";

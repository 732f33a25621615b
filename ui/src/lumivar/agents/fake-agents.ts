// For tests: the agent commands answered the way the back end does, over the terminal
// fakes: the agents' statuses (all installed and signed in unless a test says otherwise),
// the modes' folders, sends (recorded; answered with the tab and whether a screen was
// asked for), sign-in tabs, saved keys, the end of a tab at a meeting's end (closed and
// announced) and a tab's recent output. Every call stays recorded on the transport.
/* eslint-disable @typescript-eslint/only-throw-error -- the back end rejects with its
   text alone, and a handler's thrown string reaches the page unchanged, as it would. */
import type { FakeTransport } from "../../bridge/fake-transport";
import type { FakeTerms } from "../terminal/fake-terminal";
import { makeTab } from "../terminal/fake-terminal";
import type { ConnectorKind } from "../terminal/types";
import { connectorKinds, connectorNames } from "../terminal/types";
import type { ConnectorStatus } from "./connectors";

export const installHints: Readonly<Record<ConnectorKind, string>> = {
  claude: "npm install -g @anthropic-ai/claude-code",
  codex: "npm install -g @openai/codex",
  pi: "npm install -g @mariozechner/pi-coding-agent",
};

// A status as the back end sends it.
export const wireStatus = (kind: ConnectorKind, patch: Partial<Omit<ConnectorStatus, "connector">> = {}) => ({
  connector: { kind },
  name: connectorNames[kind],
  installed: true,
  signIn: "signedIn",
  loginStamp: 0,
  installHint: installHints[kind],
  ...patch,
});

export interface SendRequest {
  termId: string | null;
  connector: { kind: ConnectorKind };
  claudeModel: string;
  effort: string;
  claudeAuto: boolean;
  meetingId: string | null;
  modeId: string | null;
  modePrompt: string;
  withScreen: boolean;
  transcript: { id: string; text: string }[];
}

export class FakeAgents {
  readonly terms: FakeTerms;
  readonly fake: FakeTransport;
  statuses: Record<ConnectorKind, ReturnType<typeof wireStatus>> = {
    claude: wireStatus("claude"),
    codex: wireStatus("codex"),
    pi: wireStatus("pi"),
  };
  // Mode id → its folder answer.
  folders: Record<string, { path: string | null; missing: string | null }> = {};
  readonly sent: SendRequest[] = [];
  // Answers a send; the default takes every send and attaches the screen when asked.
  onSend: (request: SendRequest) => unknown = (request) => ({
    termId: request.termId,
    attached: request.withScreen,
  });
  onSaveKey: (kind: ConnectorKind, key: string) => unknown = () => null;
  // Tab id → its recent output.
  tails: Record<string, string> = {};

  constructor(terms: FakeTerms) {
    this.terms = terms;
    const fake = terms.fake;
    this.fake = fake;
    fake.handle("lumivar_connectors", () => connectorKinds.map((kind) => this.statuses[kind]));
    fake.handle("lumivar_connector_status", (args) => this.statuses[(args.connector as { kind: ConnectorKind }).kind]);
    fake.handle("lumivar_mode_folder", (args) => this.folders[args.modeId as string] ?? { path: null, missing: null });
    fake.handle("lumivar_send", (args) => {
      const request = args.request as SendRequest;
      this.sent.push(request);
      return this.onSend(request);
    });
    fake.handle("lumivar_login", (args) => {
      const kind = (args.connector as { kind: ConnectorKind }).kind;
      const tab = makeTab({ id: terms.nextId(), title: `${connectorNames[kind]} sign-in`, private: true });
      terms.tabs.push({ tab, scrollback: "", view: 0, channel: null });
      return { ...tab, notice: null };
    });
    fake.handle("lumivar_save_api_key", (args) =>
      this.onSaveKey((args.connector as { kind: ConnectorKind }).kind, args.key as string),
    );
    fake.handle("lumivar_term_end", (args) => {
      const at = terms.tabs.findIndex((t) => t.tab.id === args.id);
      if (at < 0) throw "this terminal tab is no longer open";
      const t = terms.tabs[at];
      if (t !== undefined && t.tab.agent === null) {
        t.tab.origin = null;
        return "kept";
      }
      terms.tabs.splice(at, 1);
      queueMicrotask(() => fake.sendEvent("lumivar:term-ended", args.id));
      return "closing";
    });
    fake.handle("lumivar_term_tail", (args) => {
      terms.get(args.id as string);
      return this.tails[args.id as string] ?? "";
    });
  }

  sentTo(): (string | null)[] {
    return this.sent.map((request) => request.termId);
  }
}

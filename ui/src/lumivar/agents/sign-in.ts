// One sign-in to an agent program, from its start to its outcome.
//
// The program's sign-in command runs in a sign-in tab that `lumivar_login` opens (Pi signs
// in inside its own tab, where the user types /login). Every 3,000 ms the run reads the
// agent's status and whether the tab's program still runs. It succeeds when the agent is
// installed and signed in or has a saved key; when it already was, or was rejected, the
// login stamp must also have changed, so the old sign-in does not count. It fails when the
// program stopped (after it ran, or when 20,000 ms passed without it running), showing the
// program's last meaningful line, and gives up after 600,000 ms. A cancelled run ends
// quietly apart from its notice.
import { errorText } from "../../shell/command-error";
import type { ConnectorKind } from "../terminal/types";
import { connectorNames, readRunning } from "../terminal/types";
import type { ConnectorStatus, SignInMethod } from "./connectors";
import { readStatus } from "./connectors";
import { lastMeaningfulLine } from "./screen-text";

export const signInPollMs = 3000;
export const signInStartMs = 20_000;
export const signInLimitMs = 600_000;

export type SignInOutcome =
  | { kind: "connected"; status: ConnectorStatus }
  | { kind: "unfinished"; text: string }
  | { kind: "timedOut"; text: string }
  | { kind: "cancelled"; text: string }
  | { kind: "failed"; text: string };

export interface SignInDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  now: () => number;
  // Opens the tab a Pi sign-in happens in (Pi's own); answers its id.
  ownTab: () => Promise<string | undefined>;
  // Lists the sign-in tab `lumivar_login` answered; answers its id.
  adopt: (answer: unknown) => string | undefined;
  // The step the user takes next, with the way to cancel.
  explain: (text: string) => void;
  log: (line: string, detail?: unknown) => void;
}

export function signInHint(kind: ConnectorKind, method: SignInMethod): string {
  if (kind === "pi") return "Type /login in Pi.";
  if (method === "deviceCode") return "Open the link below and enter the code.";
  return `Finish signing in to ${connectorNames[kind]} in your browser.`;
}

export class SignInRun {
  readonly kind: ConnectorKind;
  readonly method: SignInMethod;
  readonly #d: SignInDeps;
  readonly #before: ConnectorStatus | undefined;
  readonly #needsNewStamp: boolean;
  #tab: string | undefined;
  #startedAt = 0;
  #ran = false;
  #timer: unknown = undefined;
  #done = false;
  #finish: (outcome: SignInOutcome) => void = () => {};
  readonly outcome: Promise<SignInOutcome>;

  // `before`: the agent's status when the sign-in starts; `rejected`: a tab showed its
  // sign-in as rejected.
  constructor(
    deps: SignInDeps,
    kind: ConnectorKind,
    method: SignInMethod,
    before: ConnectorStatus | undefined,
    rejected: boolean,
  ) {
    this.#d = deps;
    this.kind = kind;
    this.method = method;
    this.#before = before;
    const signedIn = before?.signIn === "signedIn" || before?.signIn === "keySaved";
    this.#needsNewStamp = rejected || signedIn || before?.signIn === "keyRejected";
    this.outcome = new Promise((resolve) => (this.#finish = resolve));
  }

  get tab(): string | undefined {
    return this.#tab;
  }

  get done(): boolean {
    return this.#done;
  }

  get #name(): string {
    return connectorNames[this.kind];
  }

  async start(): Promise<void> {
    const d = this.#d;
    try {
      if (this.kind === "pi") this.#tab = await d.ownTab();
      else {
        const answer = await d.invoke("lumivar_login", {
          connector: { kind: this.kind },
          method: this.method,
          rows: 24,
          cols: 80,
        });
        if (this.#done) return;
        this.#tab = d.adopt(answer);
      }
    } catch (error) {
      this.#end({ kind: "failed", text: errorText(error) || String(error) });
      return;
    }
    if (this.#done) return;
    if (this.#tab === undefined) {
      // The tab could not be opened; its failure has been shown.
      this.#end({ kind: "failed", text: "" });
      return;
    }
    this.#startedAt = d.now();
    d.explain(signInHint(this.kind, this.method));
    this.#schedule();
  }

  cancel(): void {
    this.#end({ kind: "cancelled", text: `${this.#name} sign-in cancelled.` });
  }

  #schedule(): void {
    if (this.#done) return;
    this.#timer = this.#d.setTimer(() => void this.#poll(), signInPollMs);
  }

  #end(outcome: SignInOutcome): void {
    if (this.#done) return;
    this.#done = true;
    this.#d.clearTimer(this.#timer);
    this.#timer = undefined;
    this.#finish(outcome);
  }

  #connected(status: ConnectorStatus | undefined): boolean {
    if (status === undefined || !status.installed) return false;
    if (status.signIn !== "signedIn" && status.signIn !== "keySaved") return false;
    return !this.#needsNewStamp || status.loginStamp !== (this.#before?.loginStamp ?? 0);
  }

  async #poll(): Promise<void> {
    const d = this.#d;
    const tab = this.#tab;
    if (this.#done || tab === undefined) return;
    const [status, running] = await Promise.all([
      d.invoke("lumivar_connector_status", { connector: { kind: this.kind } }).then(
        (answer) => readStatus(answer),
        (error: unknown) => {
          d.log(`[Lumivar] the ${this.#name} status could not be read`, error);
          return undefined;
        },
      ),
      d.invoke("lumivar_term_running").then(
        (answer) => readRunning(answer)[tab] != null,
        (error: unknown) => {
          d.log("[Lumivar] reading the running agents failed", error);
          return undefined;
        },
      ),
    ]);
    if (this.#done) return;
    if (this.#connected(status)) {
      this.#end({ kind: "connected", status: status as ConnectorStatus });
      return;
    }
    if (running === true) this.#ran = true;
    const waited = d.now() - this.#startedAt;
    const stopped = running === false && (this.#ran || waited >= signInStartMs);
    if (stopped) {
      const line = await this.#lastLine(tab);
      if (this.#done) return;
      const text =
        line === undefined ? `${this.#name} sign-in didn't finish.` : `${this.#name} sign-in didn't finish: ${line}`;
      this.#end({ kind: "unfinished", text });
      return;
    }
    if (waited >= signInLimitMs) {
      this.#end({ kind: "timedOut", text: `${this.#name} sign-in timed out.` });
      return;
    }
    this.#schedule();
  }

  async #lastLine(tab: string): Promise<string | undefined> {
    try {
      const tail = await this.#d.invoke("lumivar_term_tail", { id: tab });
      return typeof tail === "string" ? lastMeaningfulLine(tail) : undefined;
    } catch (error) {
      this.#d.log("[Lumivar] the sign-in tab's output could not be read", error);
      return undefined;
    }
  }
}

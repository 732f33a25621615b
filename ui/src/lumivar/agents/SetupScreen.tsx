// The agent setup screen, shown in the terminal section while the chosen agent is not ready
// and no sign-in runs: every agent with its state and what can be done about it (install
// it, sign in, start it anyway, or use it).
import { useState } from "react";
import type { ConnectorKind } from "../terminal/types";
import { connectorKinds, connectorNames } from "../terminal/types";
import type { ConnectorStatus, MethodChoice } from "./connectors";
import { apiKeyPlaceholder, isReady, setupRow, signInMethods } from "./connectors";
import type { AgentsController, AgentsView } from "./controller";
import { CopyHint } from "./CopyHint";

export const setupNote = "Each agent uses its own official login. Brisvale never stores your password or keys.";

export function SetupScreen({ agents, view }: { agents: AgentsController; view: AgentsView }) {
  const statuses = view.statuses ?? {};
  const anyReady = connectorKinds.some((kind) => isReady(statuses[kind], view.notes));
  const heading = anyReady ? `${connectorNames[view.chosen]} isn't ready yet` : "No AI agent connected yet";
  const listed = connectorKinds.flatMap((kind) => {
    const status = statuses[kind];
    return status === undefined ? [] : [status];
  });
  return (
    <div className="bv-agents__setup">
      <h2 className="bv-agents__heading">{heading}</h2>
      <p className="bv-agents__lead">Sign in to one agent to use Lumivar.</p>
      {view.checking && listed.length === 0 ? (
        <p className="bv-agents__checking" role="status">
          <span className="bv-spinner" aria-hidden="true" /> Checking your AI agents...
        </p>
      ) : (
        <ul className="bv-agents__list" aria-label="AI agents">
          {listed.map((status) => (
            <AgentRow key={status.connector} agents={agents} view={view} status={status} />
          ))}
        </ul>
      )}
      <p className="bv-agents__note">{setupNote}</p>
    </div>
  );
}

function AgentRow({ agents, view, status }: { agents: AgentsController; view: AgentsView; status: ConnectorStatus }) {
  const kind = status.connector;
  const row = setupRow(status, view.notes, view.chosen === kind);
  const [methodsOpen, setMethodsOpen] = useState(false);
  const [keyOpen, setKeyOpen] = useState(false);
  const name = connectorNames[kind];
  return (
    <li className="bv-agents__row" aria-label={name}>
      <div className="bv-agents__row-head">
        <span className="bv-agents__dot" data-ready={row.kind === "ready"} aria-hidden="true" />
        <span className="bv-agents__name">{name}</span>
        <span className="bv-agents__state">{row.text}</span>
      </div>
      {row.kind === "missing" && (
        <div className="bv-agents__actions">
          <CopyHint command={status.installHint} copy={(text) => agents.copyText(text)} />
          <button
            type="button"
            className="bv-agents__button"
            disabled={view.rechecking}
            onClick={() => void agents.recheck()}
          >
            {view.rechecking ? "Checking..." : "Check again"}
          </button>
        </div>
      )}
      {row.kind === "signedOut" && (
        <div className="bv-agents__actions">
          <button
            type="button"
            className="bv-agents__button bv-agents__button--primary"
            aria-expanded={kind === "pi" ? undefined : methodsOpen}
            onClick={() => {
              if (kind === "pi") agents.signIn("pi", "account");
              else setMethodsOpen(!methodsOpen);
            }}
          >
            Sign in
          </button>
          <button
            type="button"
            className="bv-agents__button"
            title="Start it anyway, if you already signed in another way"
            onClick={() => agents.useAnyway(kind)}
          >
            Use anyway
          </button>
        </div>
      )}
      {row.kind === "signedOut" && methodsOpen && (
        <div className="bv-agents__methods" role="group" aria-label="Sign in with">
          <div className="bv-agents__methods-head">
            <span>Sign in with</span>
            <button
              type="button"
              className="bv-agents__button"
              onClick={() => {
                setMethodsOpen(false);
                setKeyOpen(false);
              }}
            >
              Close
            </button>
          </div>
          {signInMethods[kind].map((choice) => (
            <MethodButton
              key={choice.method}
              choice={choice}
              onChoose={() => {
                if (choice.method === "apiKey") setKeyOpen(!keyOpen);
                else agents.signIn(kind, choice.method);
              }}
            />
          ))}
          {keyOpen && <ApiKeyField kind={kind} agents={agents} saving={view.savingKey} />}
        </div>
      )}
      {row.kind === "ready" && view.chosen !== kind && (
        <div className="bv-agents__actions">
          <button type="button" className="bv-agents__button" onClick={() => agents.choose(kind)}>
            Use
          </button>
        </div>
      )}
    </li>
  );
}

function MethodButton({ choice, onChoose }: { choice: MethodChoice; onChoose: () => void }) {
  return (
    <button type="button" className="bv-agents__method" onClick={onChoose}>
      <span className="bv-agents__method-label">{choice.label}</span>
      <span className="bv-agents__method-detail">{choice.detail}</span>
    </button>
  );
}

// The user's own provider key. The field is a password field and is emptied once the key
// was saved; the key goes nowhere but to the back end's save.
function ApiKeyField({ kind, agents, saving }: { kind: ConnectorKind; agents: AgentsController; saving: boolean }) {
  const [key, setKey] = useState("");
  return (
    <form
      className="bv-agents__key"
      onSubmit={(event) => {
        event.preventDefault();
        if (key.trim() === "" || saving) return;
        void agents.saveApiKey(kind, key).then((saved) => {
          if (saved) setKey("");
        });
      }}
    >
      <input
        type="password"
        className="bv-agents__key-field"
        aria-label="API key"
        placeholder={apiKeyPlaceholder}
        autoComplete="off"
        spellCheck={false}
        value={key}
        onChange={(event) => setKey(event.target.value)}
      />
      <button
        type="submit"
        className="bv-agents__button bv-agents__button--primary"
        disabled={saving || key.trim() === ""}
      >
        {saving ? "Checking..." : "Save key"}
      </button>
    </form>
  );
}

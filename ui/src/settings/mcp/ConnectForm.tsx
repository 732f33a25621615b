// The form that connects a new assistant: the kind of assistant, the connection's name,
// its permissions and how long it lasts; "Create token" hands the form to the page.
import { useId, useState } from "react";
import type { ConnectForm as Form } from "./connect-form";
import { canCreate, chooseProfile, limitName, nameMaxChars, newConnectForm } from "./connect-form";
import type { ScopeInfo } from "./mcp-status";
import { expiryChoices, profiles } from "./profiles";
import { ScopeChecks } from "./ScopeChecks";

export function ConnectForm(props: {
  catalogue: readonly ScopeInfo[];
  running: boolean;
  busy: boolean;
  onCreate: (form: Form) => void;
  onCancel: () => void;
}) {
  const [form, setForm] = useState<Form>(() => newConnectForm(props.catalogue));
  const id = useId();

  return (
    <section className="bv-card bv-mcp-connect" aria-label="Connect an assistant">
      <div className="bv-mcp-choices" role="group" aria-label="Assistant">
        {profiles.map((profile) => (
          <button
            key={profile.id}
            type="button"
            className="bv-mcp-choice"
            aria-pressed={form.profile === profile.id}
            onClick={() => setForm(chooseProfile(form, profile.id))}
          >
            {profile.label}
          </button>
        ))}
      </div>
      <label className="bv-set-field" htmlFor={`${id}-name`}>
        <span className="bv-set-field__label">Connection name</span>
        <input
          id={`${id}-name`}
          className="bv-set-input"
          value={form.name}
          maxLength={nameMaxChars}
          onChange={(event) => setForm({ ...form, name: limitName(event.target.value) })}
        />
      </label>
      <ScopeChecks
        label="Permissions"
        catalogue={props.catalogue}
        chosen={form.scopes}
        onChange={(scopes) => setForm({ ...form, scopes })}
      />
      <div className="bv-mcp-choices" role="radiogroup" aria-label="Expires after">
        <span className="bv-set-field__label">Expires after</span>
        {expiryChoices.map((choice) => (
          <button
            key={choice.label}
            type="button"
            role="radio"
            className="bv-mcp-choice"
            aria-checked={form.expiresInDays === choice.days}
            onClick={() => setForm({ ...form, expiresInDays: choice.days })}
          >
            {choice.label}
          </button>
        ))}
      </div>
      <div className="bv-set-actions">
        <button
          type="button"
          className="bv-button bv-button--primary"
          disabled={!canCreate(form, props.running, props.busy)}
          onClick={() => props.onCreate(form)}
        >
          Create token
        </button>
        <button type="button" className="bv-button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </section>
  );
}

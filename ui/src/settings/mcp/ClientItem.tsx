// One connected assistant: its description, and its permissions editor or its buttons.
import { useState } from "react";
import { clientRowText } from "./client-row";
import { canSaveScopes } from "./connect-form";
import type { McpClient, ScopeInfo } from "./mcp-status";
import { ScopeChecks } from "./ScopeChecks";

export function ClientItem(props: {
  client: McpClient;
  catalogue: readonly ScopeInfo[];
  editing: boolean;
  onEdit: (editing: boolean) => void;
  onSave: (scopes: string[]) => Promise<boolean>;
  onRevoke: () => void;
}) {
  const text = clientRowText(props.client);
  const [chosen, setChosen] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);

  const edit = () => {
    setChosen(props.catalogue.map((scope) => scope.name).filter((name) => props.client.scopes.includes(name)));
    props.onEdit(true);
  };
  const save = async () => {
    setSaving(true);
    const saved = await props.onSave(chosen);
    setSaving(false);
    if (saved) props.onEdit(false);
  };

  return (
    <li className="bv-mcp-client">
      <div className="bv-mcp-client__text">
        <p className="bv-mcp-client__title">{text.title}</p>
        <p className="bv-mcp-client__detail">{text.detail}</p>
      </div>
      {props.editing ? (
        <div className="bv-mcp-client__editor">
          <ScopeChecks
            label={`Permissions of ${props.client.name}`}
            catalogue={props.catalogue}
            chosen={chosen}
            onChange={setChosen}
          />
          <div className="bv-set-actions">
            <button
              type="button"
              className="bv-button bv-button--primary"
              disabled={!canSaveScopes(chosen, saving)}
              onClick={() => void save()}
            >
              Save
            </button>
            <button type="button" className="bv-button" onClick={() => props.onEdit(false)}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <div className="bv-set-actions">
          <button type="button" className="bv-button" onClick={edit}>
            Edit permissions
          </button>
          <button type="button" className="bv-button" onClick={props.onRevoke}>
            Revoke
          </button>
        </div>
      )}
    </li>
  );
}

// One checkbox per permission of the server's catalogue, named as the back end names it.
import type { ScopeInfo } from "./mcp-status";
import { toggleScope } from "./connect-form";

export function ScopeChecks(props: {
  catalogue: readonly ScopeInfo[];
  chosen: readonly string[];
  onChange: (chosen: string[]) => void;
  label: string;
}) {
  return (
    <fieldset className="bv-mcp-scopes">
      <legend className="bv-set-field__label">{props.label}</legend>
      {props.catalogue.map((scope) => (
        <label key={scope.name} className="bv-mcp-check">
          <input
            type="checkbox"
            checked={props.chosen.includes(scope.name)}
            onChange={(event) =>
              props.onChange(toggleScope(props.catalogue, props.chosen, scope.name, event.target.checked))
            }
          />
          <span>{scope.name}</span>
        </label>
      ))}
    </fieldset>
  );
}

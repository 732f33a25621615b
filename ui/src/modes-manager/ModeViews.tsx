// The manager's right-hand views other than the editor: nothing chosen, the templates and
// the General card.
import { defaultModeId } from "../state/modes";
import { ActiveSwitch } from "./ActiveSwitch";
import { builtInModes, generalGuidelines, generalHeading } from "./templates";

export function NothingChosen() {
  return (
    <div className="bv-mm-view bv-mm-view--empty">
      <p className="bv-mm-muted">
        Select a mode from the left, click &quot;New Mode&quot; to create one, or browse templates.
      </p>
    </div>
  );
}

export function TemplatesView(props: { onChoose: (id: string) => void }) {
  return (
    <div className="bv-mm-view">
      <h2 className="bv-mm-view__title">Templates</h2>
      <p className="bv-mm-muted">Get started by selecting a template or start from an empty mode.</p>
      <ul className="bv-mm-templates" aria-label="Templates">
        {builtInModes
          .filter((mode) => mode.id !== defaultModeId)
          .map((mode) => (
            <li key={mode.id}>
              <button type="button" className="bv-mm-templates__card" onClick={() => props.onChoose(mode.id)}>
                <span className="bv-mm-templates__label">{mode.label}</span>
                <span className="bv-mm-templates__description">{mode.description}</span>
              </button>
            </li>
          ))}
      </ul>
    </div>
  );
}

const generalDefaultTitle = "General is your default. Activate another mode to switch away.";

export function GeneralCard(props: { active: boolean; onActivate: () => void }) {
  return (
    <div className="bv-mm-view">
      <div className="bv-mm-editor__head">
        <h2 className="bv-mm-view__title">General</h2>
        <label className="bv-mm-active" title={props.active ? generalDefaultTitle : undefined}>
          <span>Active</span>
          <ActiveSwitch
            checked={props.active}
            disabled={props.active}
            label={props.active ? "Deactivate mode" : "Activate mode"}
            title={props.active ? generalDefaultTitle : undefined}
            onChange={(on) => on && props.onActivate()}
          />
        </label>
      </div>
      <section className="bv-mm-section" aria-labelledby="bv-mm-general-prompt">
        <h3 className="bv-mm-section__title" id="bv-mm-general-prompt">
          Real-time prompt
        </h3>
        <div className="bv-mm-readonly">
          <p className="bv-mm-readonly__heading">{generalHeading}</p>
          <ul>
            {generalGuidelines.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </div>
      </section>
    </div>
  );
}

// "Lumivar": whether the assist bar shows its Lumivar tab, and what new agent tabs start
// with: the agent, and for Claude Code its model and whether it acts without asking, and
// the effort. Every choice is stored at once and followed when another window changes it.
import { useLumivarEnabled } from "../lumivar/use-lumivar-enabled";
import { setLumivarEnabled } from "../lumivar/enabled";
import { useShell, useStoredValue } from "../shell/ShellContext";
import { ChoiceButtons } from "./ChoiceButtons";
import {
  claudeAutoKey,
  claudeAutoText,
  claudeModelChoices,
  claudeModelKey,
  connectorChoices,
  connectorKey,
  connectorText,
  effortChoices,
  effortKey,
  hasClaudeOptions,
  isClaudeAutoOn,
  readClaudeModel,
  readConnector,
  readEffort,
} from "./lumivar-settings";
import { PageFrame } from "./PageFrame";
import { SettingRow } from "./SettingRow";
import { ToggleSwitch } from "./ToggleSwitch";
import "./settings-pages.css";
import "./lumivar-page.css";

export default function LumivarPage() {
  const { store } = useShell();
  const enabled = useLumivarEnabled();
  const [connector, setConnector] = useStoredValue(connectorKey);
  const [model, setModel] = useStoredValue(claudeModelKey);
  const [effort, setEffort] = useStoredValue(effortKey);
  const [auto, setAuto] = useStoredValue(claudeAutoKey);
  const agent = readConnector(connector).kind;
  const claude = hasClaudeOptions(agent);

  return (
    <PageFrame title="Lumivar" description="Send your meeting to a coding agent during calls.">
      <section className="bv-card bv-set-list" aria-label="Lumivar settings">
        <SettingRow
          title="Show Lumivar in the assist bar"
          description="Adds a Lumivar tab to the assist bar where you can run Claude Code, Codex or Pi during a meeting"
        >
          <ToggleSwitch
            label={`${enabled ? "Disable" : "Enable"} Lumivar`}
            checked={enabled}
            onChange={(on) => setLumivarEnabled(store, on)}
          />
        </SettingRow>
        <SettingRow
          title="AI agent"
          description="Lumivar starts this agent in the assist bar. Sign in to it there the first time."
        >
          <ChoiceButtons
            label="AI agent"
            choices={connectorChoices}
            value={agent}
            onChange={(kind) => setConnector(connectorText(kind))}
          />
        </SettingRow>
        {claude && (
          <SettingRow title="Claude model" description="New Claude tabs start with this model.">
            <ChoiceButtons
              label="Claude model"
              choices={claudeModelChoices}
              value={readClaudeModel(model)}
              onChange={setModel}
            />
          </SettingRow>
        )}
        <SettingRow title="Effort" description="How hard the agent thinks. Higher is slower. New agent tabs use it.">
          <ChoiceButtons label="Effort" choices={effortChoices} value={readEffort(effort)} onChange={setEffort} />
        </SettingRow>
        {claude && (
          <SettingRow
            title="Let Claude act without asking"
            description="Claude edits files and runs commands without asking. Risky actions are still blocked."
          >
            <ToggleSwitch
              label="Let Claude act without asking"
              checked={isClaudeAutoOn(auto)}
              onChange={(on) => setAuto(claudeAutoText(on))}
            />
          </SettingRow>
        )}
      </section>
      <section className="bv-card bv-set-list" aria-label="About Lumivar">
        <SettingRow
          title="Connectors are read-only"
          description="Claude can read Slack, Gmail, Drive and your other connectors. It asks you before it sends or changes anything."
        />
        <SettingRow
          title="Private by default"
          description="Lumivar is hidden from screen sharing. Meeting files stay in ~/.brisvale/lumivar."
        />
      </section>
    </PageFrame>
  );
}

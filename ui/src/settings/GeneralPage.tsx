// "General Settings": the theme, opening at log-in, keeping the assist bar on top, the
// version with the update check, and replaying the product walkthrough. The header carries
// the screen-capture pill. (The permissions row belongs to macOS and is not offered here.)
import { useNavigate } from "react-router";
import { useShell } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import { DetectabilityPill } from "./DetectabilityPill";
import { PageFrame } from "./PageFrame";
import { SettingRow } from "./SettingRow";
import { ThemeCards } from "./ThemeCards";
import { ToggleSwitch } from "./ToggleSwitch";
import { VersionRow } from "./VersionRow";
import { replayDelayMs, replayWalkthrough } from "./walkthrough-replay";
import "./settings-pages.css";

export default function GeneralPage() {
  const { store } = useShell();
  const { customizable, toggleAutostart, toggleAlwaysOnTop } = useAppState();
  const navigate = useNavigate();

  // The tour starts once the hub is on screen; the timer outlives this page, which the
  // navigation takes away.
  const replay = () => {
    void navigate("/summary");
    setTimeout(
      () =>
        replayWalkthrough({
          remove: (key) => store.remove(key),
          set: (key, value) => store.set(key, value),
          dispatch: (event) => window.dispatchEvent(new CustomEvent(event)),
        }),
      replayDelayMs,
    );
  };

  return (
    <PageFrame
      title="General Settings"
      description="Customize how BrisVale works for you"
      aside={<DetectabilityPill />}
    >
      <section className="bv-card" aria-labelledby="bv-general-theme">
        <h3 id="bv-general-theme" className="bv-card__title">
          Theme
        </h3>
        <ThemeCards />
      </section>
      <section className="bv-card bv-set-list" aria-label="Preferences">
        <SettingRow
          title="Open BrisVale when you log in"
          description="Brisvale will open automatically when you log in to your computer"
        >
          <ToggleSwitch
            label="Open BrisVale when you log in"
            checked={customizable.autostart.isEnabled}
            onChange={() => void toggleAutostart()}
          />
        </SettingRow>
        <SettingRow
          title="Keep BrisVale always on top"
          description="The assist bar stays above other windows so it's always visible while you work"
        >
          <ToggleSwitch
            label="Keep BrisVale always on top"
            checked={customizable.alwaysOnTop.isEnabled}
            onChange={() => toggleAlwaysOnTop()}
          />
        </SettingRow>
        <VersionRow />
        <SettingRow title="Product Walkthrough" description="Replay the guided tour of Brisvale's features anytime.">
          <button type="button" className="bv-button" onClick={replay}>
            Replay Walkthrough
          </button>
        </SettingRow>
      </section>
    </PageFrame>
  );
}

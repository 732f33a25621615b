// The theme choice as three cards, "Light", "Dark" and "System", each with a small picture
// of a window in that theme.
import { useTheme } from "../shell/ThemeProvider";
import type { ThemeChoice } from "../shell/theme";

const choices: readonly { value: ThemeChoice; label: string }[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

export function ThemeCards() {
  const themes = useTheme();
  const theme = themes.theme;
  return (
    <div className="bv-theme-cards" role="radiogroup" aria-label="Theme">
      {choices.map((choice) => (
        <button
          key={choice.value}
          type="button"
          role="radio"
          aria-checked={theme === choice.value}
          className="bv-theme-card"
          onClick={() => themes.setTheme(choice.value)}
        >
          <span className={`bv-theme-card__picture bv-theme-card__picture--${choice.value}`} aria-hidden="true">
            <span className="bv-theme-card__bar" />
            <span className="bv-theme-card__line" />
            <span className="bv-theme-card__line bv-theme-card__line--short" />
          </span>
          <span className="bv-theme-card__label">{choice.label}</span>
        </button>
      ))}
    </div>
  );
}

// The theme of a window: the chosen theme ("light", "dark" or "system", stored under
// "theme") resolved against the system's preference, and the transparency (percent,
// stored under "transparency") turned into CSS variables. The assist bar's window is
// always dark whatever was chosen.

export type ThemeChoice = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const defaultTheme: ThemeChoice = "system";
export const defaultTransparency = 10;

export function readThemeChoice(stored: string | null): ThemeChoice {
  return stored === "light" || stored === "dark" || stored === "system" ? stored : defaultTheme;
}

export function readTransparency(stored: string | null): number {
  if (stored === null || !/^\s*-?[0-9]+\s*$/.test(stored)) return defaultTransparency;
  return Math.min(100, Math.max(0, Number.parseInt(stored, 10)));
}

export function resolveTheme(choice: ThemeChoice, systemDark: boolean, isMainWindow: boolean): ResolvedTheme {
  if (isMainWindow) return "dark";
  if (choice === "system") return systemDark ? "dark" : "light";
  return choice;
}

export interface ThemeRoot {
  classList: { add(name: string): void; remove(...names: string[]): void };
  style: { setProperty(name: string, value: string): void };
}

// Puts the resolved theme on the document root. The "theme-transitioning" class lets
// colours change without every transition running; it goes two frames later.
export function applyTheme(root: ThemeRoot, theme: ResolvedTheme, nextFrame: (callback: () => void) => void): void {
  root.classList.add("theme-transitioning");
  root.classList.remove("light", "dark");
  root.classList.add(theme);
  nextFrame(() => nextFrame(() => root.classList.remove("theme-transitioning")));
}

export function applyTransparency(root: ThemeRoot, transparency: number): void {
  root.style.setProperty("--opacity", String((100 - transparency) / 100));
  root.style.setProperty("--backdrop-blur", transparency > 0 ? "blur(12px)" : "none");
}

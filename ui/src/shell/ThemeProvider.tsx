// Applies the chosen theme and transparency to the document and keeps them in step with
// the system's preference and with other windows' changes.
import { createContext, useContext, useEffect, useRef, useSyncExternalStore } from "react";
import type { ReactNode } from "react";
import { useShell, useStoredValue } from "./ShellContext";
import type { ThemeChoice } from "./theme";
import { applyTheme, applyTransparency, readThemeChoice, readTransparency, resolveTheme } from "./theme";

interface ThemeValue {
  theme: ThemeChoice;
  // What the window shows: the choice resolved against the system (main: always dark).
  resolved: "light" | "dark";
  setTheme(theme: ThemeChoice): void;
  transparency: number;
  setTransparency(percent: number): void;
}

const ThemeContext = createContext<ThemeValue | undefined>(undefined);

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (value === undefined) throw new Error("useTheme outside ThemeProvider");
  return value;
}

const darkQuery = "(prefers-color-scheme: dark)";

function useSystemDark(): boolean {
  return useSyncExternalStore(
    (listener) => {
      const query = window.matchMedia?.(darkQuery);
      query?.addEventListener("change", listener);
      return () => query?.removeEventListener("change", listener);
    },
    () => window.matchMedia?.(darkQuery).matches ?? false,
  );
}

const nextFrame = (callback: () => void) => {
  requestAnimationFrame(() => callback());
};

export function ThemeProvider({ children }: { children: ReactNode }) {
  const shell = useShell();
  const [storedTheme, setStoredTheme] = useStoredValue("theme");
  const [storedTransparency, setStoredTransparency] = useStoredValue("transparency");
  const systemDark = useSystemDark();
  const theme = readThemeChoice(storedTheme);
  const transparency = readTransparency(storedTransparency);
  const isMain = shell.kind.kind === "main";
  const resolved = resolveTheme(theme, systemDark, isMain);
  const savedTheme = useRef<ThemeChoice | undefined>(undefined);

  useEffect(() => {
    applyTheme(document.documentElement, resolved, nextFrame);
  }, [resolved]);

  useEffect(() => {
    applyTransparency(document.documentElement, transparency);
  }, [transparency]);

  useEffect(() => {
    if (isMain || savedTheme.current === theme) return;
    const first = savedTheme.current === undefined;
    savedTheme.current = theme;
    // The back end paints the next start in the chosen theme; the first value is what it
    // already has unless the store was changed since.
    if (!first || storedTheme !== null) shell.invoke("save_startup_theme", { theme }).catch(() => {});
  }, [isMain, shell, theme, storedTheme]);

  const value: ThemeValue = {
    theme,
    resolved,
    setTheme: (next) => setStoredTheme(next),
    transparency,
    setTransparency: (percent) => setStoredTransparency(String(Math.round(Math.min(100, Math.max(0, percent))))),
  };
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

// The "customizable" settings object: always-on-top, autostart and the cursor type, read
// with defaults. A missing key or an object without an autostart entry is written back
// merged with the defaults.

export interface Customizable {
  alwaysOnTop: { isEnabled: boolean };
  autostart: { isEnabled: boolean };
  cursor: { type: "default" | "auto" };
}

export const customizableKey = "customizable";

export const defaultCustomizable = (): Customizable => ({
  alwaysOnTop: { isEnabled: true },
  autostart: { isEnabled: true },
  cursor: { type: "default" },
});

const flag = (value: unknown, fallback: boolean): boolean => {
  if (typeof value === "object" && value !== null) {
    const enabled = (value as { isEnabled?: unknown }).isEnabled;
    if (typeof enabled === "boolean") return enabled;
  }
  return fallback;
};

export function readCustomizable(stored: string | null): { value: Customizable; writeBack: boolean } {
  const defaults = defaultCustomizable();
  if (stored === null) return { value: defaults, writeBack: true };
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return { value: defaults, writeBack: true };
  }
  if (typeof parsed !== "object" || parsed === null) return { value: defaults, writeBack: true };
  const object = parsed as Record<string, unknown>;
  const cursor = object.cursor as { type?: unknown } | undefined;
  const value: Customizable = {
    alwaysOnTop: { isEnabled: flag(object.alwaysOnTop, true) },
    autostart: { isEnabled: flag(object.autostart, true) },
    cursor: { type: cursor?.type === "auto" ? "auto" : "default" },
  };
  return { value, writeBack: object.autostart === undefined };
}

// The display name of the selected meeting mode: "General" for the built-in mode, a custom
// mode's own name, else its id.
import type { CustomMode } from "../state/modes";
import { defaultModeId } from "../state/modes";

export function modeName(id: string, customModes: readonly CustomMode[]): string {
  if (id === defaultModeId) return "General";
  const name = customModes.find((m) => m.id === id)?.name;
  return typeof name === "string" && name.trim() !== "" ? name.trim() : id;
}

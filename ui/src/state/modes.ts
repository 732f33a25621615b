// The selected meeting mode: a built-in mode or one of the user's custom modes; a selection
// that is neither falls back to "general".

export const selectedModeKey = "selected_meeting_mode";
export const defaultModeId = "general";
export const builtInModeIds: readonly string[] = ["general"];

export interface CustomMode {
  id: string;
  [field: string]: unknown;
}

export function readCustomModes(value: unknown): CustomMode[] {
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).filter(
    (m): m is CustomMode => typeof m === "object" && m !== null && typeof (m as { id?: unknown }).id === "string",
  );
}

export function validModeId(selected: string, custom: readonly CustomMode[]): string {
  return builtInModeIds.includes(selected) || custom.some((m) => m.id === selected) ? selected : defaultModeId;
}

// The meeting modes as the chat offers them: the mode prompt handed to the answering
// runtimes, the options of the mode selector with their search, pinned and recently used
// sections, and the stored lists of pins and recents.
import { defaultModeId, type CustomMode } from "../state/modes";

export const pinsKey = "bv:mode-pins";
export const recentsKey = "bv:mode-recents";
export const recentsKept = 3;

export interface ModeOption {
  id: string;
  name: string;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

export function profileText(profile: unknown): string {
  if (profile === null || profile === undefined) return "";
  if (typeof profile === "string") return profile.trim();
  if (typeof profile === "object" && Object.keys(profile).length === 0) return "";
  return JSON.stringify(profile);
}

// The system prompt, the chosen custom mode's prompt and the user's profile, each trimmed,
// empty ones left out, joined by a blank line. General adds no prompt of its own.
export function modePrompt(
  systemPrompt: string,
  modeId: string,
  modes: readonly CustomMode[],
  profile: unknown,
): string {
  const mode = modeId === defaultModeId ? undefined : modes.find((m) => m.id === modeId);
  const profilePart = profileText(profile);
  return [text(systemPrompt), text(mode?.prompt), profilePart === "" ? "" : `User profile:\n${profilePart}`]
    .filter((part) => part !== "")
    .join("\n\n");
}

// "General" first, then the user's modes by their names (a mode without a name shows its id).
export function modeOptions(modes: readonly CustomMode[]): ModeOption[] {
  return [{ id: defaultModeId, name: "General" }, ...modes.map((m) => ({ id: m.id, name: text(m.name) || m.id }))];
}

export function readIdList(stored: string | null): string[] {
  if (stored === null) return [];
  try {
    const parsed: unknown = JSON.parse(stored);
    return Array.isArray(parsed) ? [...new Set(parsed.filter((v): v is string => typeof v === "string"))] : [];
  } catch {
    return [];
  }
}

export const withRecent = (recents: readonly string[], id: string): string[] =>
  [id, ...recents.filter((r) => r !== id)].slice(0, recentsKept);

export const togglePin = (pins: readonly string[], id: string): string[] =>
  pins.includes(id) ? pins.filter((p) => p !== id) : [...pins, id];

export interface ModeSection {
  title: string;
  options: ModeOption[];
}

// The selector's sections for a search text: pinned modes, recently used ones that are not
// pinned, and all modes; a section with nothing to show is left out.
export function modeSections(
  options: readonly ModeOption[],
  pins: readonly string[],
  recents: readonly string[],
  query: string,
): ModeSection[] {
  const q = query.trim().toLowerCase();
  const matching = options.filter((o) => q === "" || o.name.toLowerCase().includes(q));
  const byId = new Map(matching.map((o) => [o.id, o]));
  const pinned = pins.flatMap((id) => byId.get(id) ?? []);
  const recent = recents.filter((id) => !pins.includes(id)).flatMap((id) => byId.get(id) ?? []);
  return [
    { title: "Pinned", options: pinned },
    { title: "Recently used", options: recent },
    { title: `All modes · ${matching.length}`, options: matching },
  ].filter((s) => s.options.length > 0);
}

// The highlighted row after an arrow key, wrapping at both ends.
export function movedHighlight(index: number, delta: 1 | -1, count: number): number {
  if (count === 0) return -1;
  if (index < 0) return delta === 1 ? 0 : count - 1;
  return (index + delta + count) % count;
}

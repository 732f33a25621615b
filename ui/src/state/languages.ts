// Transcription and output languages: stored per computer, saved to the back end's user
// preferences and announced to every window.

export interface LanguageOption {
  code: string;
  label: string;
}

export const transcriptionLanguageKey = "transcription_language";
export const outputLanguageKey = "output_language";
export const languageEvent = "language-preferences-updated";

export const defaultTranscriptionOptions: readonly LanguageOption[] = [{ code: "en", label: "English (recommended)" }];
export const defaultOutputOptions: readonly LanguageOption[] = [
  { code: "en", label: "English" },
  { code: "roman_ur", label: "Roman Urdu" },
];

export function readOptions(value: unknown): LanguageOption[] | undefined {
  if (!Array.isArray(value) || value.length === 0) return undefined;
  const options: LanguageOption[] = [];
  for (const item of value as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { code, label, name } = item as { code?: unknown; label?: unknown; name?: unknown };
    if (typeof code !== "string" || code === "") continue;
    options.push({ code, label: typeof label === "string" ? label : typeof name === "string" ? name : code });
  }
  return options.length > 0 ? options : undefined;
}

// Smaller settings of the application state: the screenshot configuration, the cursor
// type and the provider selections.

export interface ScreenshotConfiguration {
  mode: string;
  autoPrompt: string;
  enabled: boolean;
}

export const defaultScreenshotConfiguration = (): ScreenshotConfiguration => ({
  mode: "manual",
  autoPrompt: "Analyze this screenshot and provide insights",
  enabled: true,
});

// The stored object overrides the defaults; one without "enabled" reads as disabled.
export function readScreenshotConfiguration(stored: string | null): ScreenshotConfiguration {
  const defaults = defaultScreenshotConfiguration();
  if (stored === null) return defaults;
  try {
    const parsed = JSON.parse(stored) as Record<string, unknown>;
    if (typeof parsed !== "object" || parsed === null) return defaults;
    return {
      mode: typeof parsed.mode === "string" ? parsed.mode : defaults.mode,
      autoPrompt: typeof parsed.autoPrompt === "string" ? parsed.autoPrompt : defaults.autoPrompt,
      enabled: parsed.enabled === true,
    };
  } catch {
    return defaults;
  }
}

// The cursor the pages use: "default" on Linux and in the dashboard window, else the type.
export function cursorFor(type: "default" | "auto", platform: string, label: string): string {
  if (platform === "linux" || label === "dashboard") return "default";
  return type;
}

export const aiProviders = ["openai_responses"] as const;
export const sttProviders = ["parakeet-stt"] as const;
export const defaultSystemPrompt =
  "You are Brisvale, a meeting assistant. Answer briefly and concretely from the conversation so far, and say so when the conversation does not hold the answer.";

// The length limits of a mode's prompt body: what can be saved, when the user is warned
// about latency, and the notice a change of length raises.
export const maxPromptChars = 50_000;
export const latencyWarningChars = 25_000;
export const promptLengthToastId = "mode-prompt-length";

// Numbers as the editor writes them, with thousands separators.
export function formatCount(n: number): string {
  return n.toLocaleString("en-US");
}

export const promptCounter = (length: number) => `${formatCount(length)}/${formatCount(maxPromptChars)}`;

export const overLimitBy = (length: number) => Math.max(0, length - maxPromptChars);

export interface LengthNotice {
  kind: "limit" | "latency";
  title: string;
  description: string;
}

// The notice for a body that grew from `before` to `after` characters: crossing the save
// limit wins over crossing the latency threshold; shrinking or staying on one side says nothing.
export function lengthNotice(before: number, after: number): LengthNotice | undefined {
  if (before <= maxPromptChars && after > maxPromptChars) {
    return {
      kind: "limit",
      title: "Prompt is too long",
      description: `Trim it under ${formatCount(maxPromptChars)} characters to save.`,
    };
  }
  if (before <= latencyWarningChars && after > latencyWarningChars && after <= maxPromptChars) {
    return {
      kind: "latency",
      title: "Long prompt can add latency",
      description: "Very long prompts can slow down responses.",
    };
  }
  return undefined;
}

// The refusal shown when Save meets a body over the limit.
export function tooLongRefusal(length: number): { title: string; description: string } {
  return {
    title: "Prompt is too long",
    description: `Keep it under ${formatCount(maxPromptChars)} characters (it's ${formatCount(length)}). Please trim it to save.`,
  };
}

// Why a message cannot be sent right now, as the send button's tip and label: a message
// over the word limit, or a full request queue.
export const maxWords = 2000;
export const queueFullText = "AI request queue full";

export const wordCount = (text: string): number => text.split(/\s+/).filter((w) => w !== "").length;

const formatted = (n: number) => n.toLocaleString("en-US");

export const wordLimitTip = `Max word limit is ${formatted(maxWords)} words`;
export const wordLimitLabel = `Send unavailable: message is over ${formatted(maxWords)} words`;
export const queueFullLabel = `Send unavailable: ${queueFullText}`;

export interface SendBlock {
  tip: string;
  label: string;
}

export function sendBlock(text: string, queueFull: boolean): SendBlock | undefined {
  if (wordCount(text) > maxWords) return { tip: wordLimitTip, label: wordLimitLabel };
  if (queueFull) return { tip: queueFullText, label: queueFullLabel };
  return undefined;
}

// The send button's text and label: send when idle, queue or stop while an answer streams.
export function sendButton(busy: boolean, hasText: boolean): { text: string; label: string; stops: boolean } {
  if (!busy) return { text: "Send", label: "Send message", stops: false };
  if (hasText) return { text: "Queue message", label: "Queue message", stops: false };
  return { text: "Stop response", label: "Stop response", stops: true };
}

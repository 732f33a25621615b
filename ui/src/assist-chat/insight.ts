// The short insight on one transcript bubble: the question asked of the live meeting
// runtime during a meeting, and outside one the transcript block and the question sent
// through the chat stream, with the lines before the bubble as background.
export const insightContextLines = 50;
export const insightFailureText = "Something went wrong.";

const emoji = /[\u{1F300}-\u{1FAFF}\u{1F1E6}-\u{1F1FF}\u{2600}-\u{27BF}]|\u{FE0F}/gu;

export const withoutEmoji = (text: string): string => text.replace(emoji, "").replace(/ {2,}/g, " ").trim();

export const insightQuestionId = (insightId: string): string => `bubble-question.${insightId}`;
export const insightAnswerId = (insightId: string): string => `bubble-answer.${insightId}`;

export function meetingInsightPrompt(bubbleId: string, line: string): string {
  return [
    `Give a brief, direct insight about the clicked transcript bubble [${bubbleId}].`,
    "Use the canonical meeting context for background only. Answer this bubble, not a different later topic.",
    "Keep the answer to two sentences maximum.",
    `Clicked bubble: ${line}`,
  ].join("\n");
}

// Up to 50 earlier lines, numbered, as background, and the clicked line as the focus.
export function insightTranscript(before: readonly string[], line: string): string {
  const context = before.slice(-insightContextLines);
  if (context.length === 0) return `<current_focus>\n${line}\n</current_focus>`;
  const numbered = context.map((text, i) => `[${i + 1}] ${text}`).join("\n");
  return `<meeting_context>\n${numbered}\n</meeting_context>\n\n<current_focus>\n${line}  ← ANSWER THIS\n</current_focus>`;
}

export const insightUserMessage = [
  "The transcript holds two blocks: <meeting_context> with the earlier lines of the meeting, numbered, and <current_focus> with the one line I clicked.",
  "Answer ONLY the line inside <current_focus>. Use <meeting_context> only to look up names, numbers, or prior decisions the focus line references.",
  "Keep your answer brief and direct — maximum 2 sentences.",
  'Do not open with a preamble such as "Based on the conversation" or "The speaker said".',
  "Just the answer.",
].join("\n");

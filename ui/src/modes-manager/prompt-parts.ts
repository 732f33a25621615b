// A mode's prompt as the editor shows it: an optional first line "## Priority Mode: …" kept
// apart from the body the user edits, and the prompt put back together from the two.
const headingPattern = "## Priority Mode:";

export interface PromptParts {
  heading: string | null;
  body: string;
}

// Splits off a first line that begins with the priority heading; the body is the rest,
// without its leading white space and one leading "- " (the heading's first bullet).
export function splitPrompt(prompt: string): PromptParts {
  const lineEnd = prompt.indexOf("\n");
  const first = lineEnd === -1 ? prompt : prompt.slice(0, lineEnd);
  if (!first.trimStart().startsWith(headingPattern)) return { heading: null, body: prompt };
  const rest = lineEnd === -1 ? "" : prompt.slice(lineEnd + 1).trimStart();
  return { heading: first.replace(/\r$/, ""), body: rest.startsWith("- ") ? rest.slice(2) : rest };
}

// The stored prompt: the heading goes only with a body, whose first line becomes its bullet.
export function joinPrompt(parts: PromptParts): string {
  const body = parts.body.trim();
  if (parts.heading === null) return body;
  return body === "" ? "" : `${parts.heading}\n- ${body}`;
}

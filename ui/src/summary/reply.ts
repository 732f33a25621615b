// Reads the back end's summary reply: a JSON object with `title` and `content`, possibly
// after a hidden think block or inside a code fence, possibly with text around it.
export interface ParsedSummary {
  title: string;
  content: string;
}

const thinkBlock = /<think>[\s\S]*?<\/think>/gi;
const fenced = /^```[a-zA-Z0-9_-]*\s*\n?([\s\S]*?)\n?```$/;

// The first object in braces, with braces inside strings (and escaped quotes) ignored.
export function firstBalancedObject(text: string): string | undefined {
  const start = text.indexOf("{");
  if (start < 0) return undefined;
  let depth = 0;
  let inString = false;
  let escaped = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c === "\\") escaped = true;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return text.slice(start, i + 1);
  }
  return undefined;
}

export function parseSummaryReply(reply: string): ParsedSummary | undefined {
  let text = reply.replace(thinkBlock, "").trim();
  const fence = fenced.exec(text);
  if (fence !== null) text = (fence[1] ?? "").trim();
  const object = firstBalancedObject(text);
  if (object === undefined) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(object);
  } catch {
    return undefined;
  }
  const { title, content } = value as { title?: unknown; content?: unknown };
  if (typeof title !== "string" || typeof content !== "string") return undefined;
  return { title, content };
}

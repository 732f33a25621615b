// When a transcript search finds nothing, a question with a number or several words may
// still match under other spellings ("prod 11" is said as "PROD-11"). The chat stream is
// asked for a few literal search terms, with a short time limit, and the search is tried
// once more with them.
import type { AnswerDeps } from "../answer";
import { askWithGuardrails } from "../answer";

export const expansionPrompt =
  "Extract 3-8 short literal search terms from the user's question that are likely to appear verbatim in meeting " +
  "transcripts. Canonicalize identifiers (e.g. 'prod 11' -> 'PROD-11'). Include likely aliases of named entities. " +
  "No stopwords, no explanations. Respond with ONLY a JSON array of strings.";
export const expansionTimeoutMs = 1_500;
const maxTerms = 8;

export const wantsExpansion = (query: string): boolean =>
  /\d/.test(query) ||
  query
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "").length >= 4;

// The first JSON array in the reply: its strings of 2 to 40 characters, lower-cased,
// each once, at most 8.
export function parseTerms(reply: string): string[] {
  const found = /\[[\s\S]*?\]/.exec(reply);
  if (found === null) return [];
  let list: unknown;
  try {
    list = JSON.parse(found[0]);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const terms: string[] = [];
  for (const item of list) {
    if (typeof item !== "string") continue;
    const term = item.trim().toLowerCase();
    if (term.length < 2 || term.length > 40 || terms.includes(term)) continue;
    terms.push(term);
    if (terms.length === maxTerms) break;
  }
  return terms;
}

// The terms, or none when the time ran out, the question was dropped or the ask failed.
export async function expandTerms(deps: AnswerDeps, query: string, signal: AbortSignal): Promise<string[]> {
  if (signal.aborted) return [];
  const limit = new AbortController();
  const forward = () => limit.abort();
  signal.addEventListener("abort", forward, { once: true });
  const timer = deps.setTimer(() => limit.abort(), expansionTimeoutMs);
  let reply = "";
  try {
    for await (const piece of askWithGuardrails(deps, {
      systemPrompt: expansionPrompt,
      userMessage: query,
      signal: limit.signal,
    })) {
      reply += piece;
    }
  } catch (error) {
    console.warn("[Search] search term expansion failed:", error);
    return [];
  } finally {
    deps.clearTimer(timer);
    signal.removeEventListener("abort", forward);
  }
  return limit.signal.aborted ? [] : parseTerms(reply);
}

// The simpler path, taken when the agent fails before producing any output: the meeting
// search and the summary context are fetched here, the meetings are reported as the
// answer's sources, and the chat stream answers from that context alone.
import type { AnswerDeps } from "../answer";
import { askWithGuardrails } from "../answer";
import type { MeetingHit } from "../titlebar/meeting-search";
import { readHits } from "../titlebar/meeting-search";
import type { MeetingSource } from "./agent-types";

export const fallbackMeetingLimit = 5;
export const fallbackExcerptLimit = 6;
const maxExcerpts = 8;

export const noContextPrompt =
  "You are Brisvale's meeting assistant. No relevant context was found in the user's meeting history for their " +
  "question. In one short sentence, tell them you couldn't find anything about it in their meetings. Do not invent " +
  "details.";

const contextIntro =
  "You are Brisvale's meeting assistant. Answer the user's question in detail using ONLY the meeting context below.";
const contextRules = [
  "Rules:",
  "- Write a thorough, well-structured answer grounded only in the meeting context.",
  "- Refer to meetings by their exact title in bold, without parenthetical citations.",
  "- If the answer is not in the context, say so plainly.",
].join("\n");

// The text of each summary passage.
export function readExcerpts(result: unknown): string[] {
  if (!Array.isArray(result)) return [];
  return result.flatMap((item: unknown) => {
    if (typeof item === "string") return item.trim() === "" ? [] : [item];
    if (typeof item !== "object" || item === null) return [];
    const text = (item as { text?: unknown }).text;
    return typeof text === "string" && text.trim() !== "" ? [text] : [];
  });
}

export function fallbackPrompt(meetings: readonly MeetingHit[], excerpts: readonly string[]): string {
  if (meetings.length === 0 && excerpts.length === 0) return noContextPrompt;
  const lines = [
    ...meetings.map((m) => `From meeting "${m.title}": ${m.snippet}`),
    ...excerpts.slice(0, maxExcerpts).map((text, i) => `Excerpt ${i + 1}: ${text}`),
  ];
  return `${contextIntro}\n\n${contextRules}\n\n[Meeting context]\n${lines.join("\n")}`;
}

async function fetchOrNothing(deps: AnswerDeps, cmd: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await deps.invoke<unknown>(cmd, args);
  } catch (error) {
    console.warn(`[Search] ${cmd} failed:`, error);
    return null;
  }
}

export async function* runFallback(
  deps: AnswerDeps,
  question: string,
  signal: AbortSignal,
  onSources: (sources: MeetingSource[]) => void,
): AsyncGenerator<string> {
  const [hitsResult, summaryResult] = await Promise.all([
    fetchOrNothing(deps, "search_meetings_semantic", { query: question, limit: fallbackMeetingLimit }),
    fetchOrNothing(deps, "retrieve_summary_context", { query: question, limit: fallbackExcerptLimit }),
  ]);
  if (signal.aborted) return;
  const meetings = readHits(hitsResult);
  onSources(meetings.map(({ conversationId, title, updatedAt }) => ({ conversationId, title, updatedAt })));
  yield* askWithGuardrails(deps, {
    systemPrompt: fallbackPrompt(meetings, readExcerpts(summaryResult)),
    userMessage: question,
    signal,
  });
}

// Asking across meetings: the agent answers; when it fails before any output, the
// simpler path answers instead. The answer arrives as text pieces.
import type { AnswerDeps } from "../answer";
import type { MeetingSource } from "./agent-types";
import { runAgent } from "./agent";
import { runFallback } from "./fallback";
import type { Clock } from "./system-prompt";
import { systemPrompt } from "./system-prompt";

export interface Asking {
  // What the agent is asked (a follow-up already carries the previous exchange).
  prompt: string;
  signal: AbortSignal;
  clock: Clock;
  onProgress: (label: string | null) => void;
  onSources: (sources: MeetingSource[]) => void;
}

export async function* askAcrossMeetings(deps: AnswerDeps, a: Asking): AsyncGenerator<string> {
  let produced = false;
  try {
    for await (const piece of runAgent(deps, {
      question: a.prompt,
      system: systemPrompt(a.clock),
      signal: a.signal,
      onProgress: a.onProgress,
      onSources: a.onSources,
    })) {
      produced = true;
      yield piece;
    }
    return;
  } catch (error) {
    if (produced || a.signal.aborted) throw error;
    console.warn("[Search] agent path failed before output; using legacy path:", error);
  }
  a.onProgress(null);
  yield* runFallback(deps, a.prompt, a.signal, a.onSources);
}

// The meeting search agent: model steps through `agent_step`, with the tools the model
// asks for run in parallel between them, until the model answers without tools. The
// first steps may call tools; the step after them gets none, so the model has to answer.
//
// Text of each step is handed out as it arrives (steps are separated by a blank line);
// when the run ends the meetings the tools found are reported. A run that produced no
// text and ended in an error raises that error; a stopped run just ends.
import type { AnswerDeps } from "../answer";
import type { AgentMessage, MeetingSource, ToolCall } from "./agent-types";
import { errorMessage } from "../answer";
import { runModelStep } from "./model-step";
import { agentSettings } from "./settings";
import type { AgentTool } from "./tools";
import { agentTools, toolLabel } from "./tools";

export interface AgentRun {
  question: string;
  system: string;
  signal: AbortSignal;
  // The label of the running tool, or null between tools.
  onProgress: (label: string | null) => void;
  onSources: (sources: MeetingSource[]) => void;
  tools?: readonly AgentTool[];
  maxToolSteps?: number;
}

// Collects meetings in the order found, the first of each kept.
export class SourceList {
  readonly #byId = new Map<string, MeetingSource>();

  add(sources: readonly MeetingSource[]): void {
    for (const s of sources) if (!this.#byId.has(s.conversationId)) this.#byId.set(s.conversationId, s);
  }

  list(): MeetingSource[] {
    return [...this.#byId.values()];
  }
}

async function runTool(
  deps: AnswerDeps,
  tools: readonly AgentTool[],
  call: ToolCall,
  signal: AbortSignal,
  sources: SourceList,
): Promise<AgentMessage> {
  const tool = tools.find((t) => t.name === call.name);
  let text: string;
  if (tool === undefined) {
    text = `Error: there is no tool named ${call.name}`;
  } else {
    try {
      const outcome = await tool.run(call.args, { deps, signal });
      sources.add(outcome.sources);
      text = outcome.text;
    } catch (error) {
      console.warn(`[Search] tool ${call.name} failed:`, error);
      text = `Error: ${errorMessage(error) || "the tool failed"}`;
    }
  }
  return { role: "toolResult", toolCallId: call.id, text };
}

export async function* runAgent(deps: AnswerDeps, run: AgentRun): AsyncGenerator<string> {
  const tools = run.tools ?? agentTools;
  const maxToolSteps = run.maxToolSteps ?? agentSettings.maxToolSteps;
  const messages: AgentMessage[] = [{ role: "user", text: run.question }];
  const sources = new SourceList();
  let produced = false;
  let failure: string | undefined;

  for (let step = 0; ; step++) {
    const offered = step < maxToolSteps ? tools : null;
    const result = await runModelStep(deps, { system: run.system, messages, tools: offered, signal: run.signal });
    if (result.stopReason === "stopped") return;
    if (result.stopReason === "error") {
      failure = result.error;
      break;
    }
    if (result.text !== "") {
      yield produced ? `\n\n${result.text}` : result.text;
      produced = true;
    }
    const calls = offered === null ? [] : result.toolCalls;
    messages.push({ role: "assistant", text: result.text, toolCalls: calls });
    if (calls.length === 0) break;

    run.onProgress(toolLabel(calls[0]?.name ?? ""));
    const results = await Promise.all(calls.map((call) => runTool(deps, tools, call, run.signal, sources)));
    run.onProgress(null);
    if (run.signal.aborted) return;
    messages.push(...results);
  }

  if (!produced && failure !== undefined) throw new Error(failure);
  if (failure !== undefined) console.warn("[Search] agent step failed after output:", failure);
  run.onSources(sources.list());
}

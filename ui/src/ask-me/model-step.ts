// One model step of the agent: the conversation goes to the back end's `agent_step` in
// chat-completion form with a fresh request id, and the reply's text and tool calls come
// back. Aborting the question ends the step as stopped and cancels it on the back end; a
// failure ends it as an error with the failure's message.
import type { AnswerDeps } from "../answer";
import type { AgentMessage, StepResult, ToolCall, ToolDefinition } from "./agent-types";
import { errorMessage } from "../answer";
import { agentSettings } from "./settings";

export const stepCommand = "agent_step";
export const cancelStepCommand = "cancel_agent_step";

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function toChatMessages(messages: readonly AgentMessage[]): Fields[] {
  return messages.map((m): Fields => {
    if (m.role === "user") return { role: "user", content: m.text };
    if (m.role === "toolResult") return { role: "tool", tool_call_id: m.toolCallId, content: m.text };
    const message: Fields = { role: "assistant", content: m.text === "" ? null : m.text };
    if (m.toolCalls.length > 0) {
      message.tool_calls = m.toolCalls.map((call) => ({
        id: call.id,
        type: "function",
        function: { name: call.name, arguments: JSON.stringify(call.args) },
      }));
    }
    return message;
  });
}

export const toToolSpecs = (tools: readonly ToolDefinition[]): Fields[] =>
  tools.map((t) => ({
    type: "function",
    function: { name: t.name, description: t.description, parameters: t.parameters },
  }));

// Arguments arrive as JSON text (some models send the object itself); anything that is not
// an object becomes an empty one.
function readArguments(raw: unknown): Record<string, unknown> {
  if (isObject(raw)) return raw;
  if (typeof raw !== "string") return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    return isObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

// The reply's text (a string, or a list of text blocks) and its tool calls.
export function readReply(reply: unknown): { text: string; toolCalls: ToolCall[] } {
  if (!isObject(reply)) return { text: "", toolCalls: [] };
  const content = reply.content;
  let text = "";
  if (typeof content === "string") text = content;
  else if (Array.isArray(content)) {
    text = content
      .map((block: unknown) => (isObject(block) && typeof block.text === "string" ? block.text : ""))
      .join("");
  }
  const calls = Array.isArray(reply.tool_calls) ? (reply.tool_calls as unknown[]) : [];
  const toolCalls = calls.flatMap((call, index): ToolCall[] => {
    if (!isObject(call)) return [];
    const fn = isObject(call.function) ? call.function : {};
    if (typeof fn.name !== "string" || fn.name === "") return [];
    const id = typeof call.id === "string" && call.id !== "" ? call.id : `call_${index}`;
    return [{ id, name: fn.name, args: readArguments(fn.arguments) }];
  });
  return { text, toolCalls };
}

export interface StepRequest {
  system: string;
  messages: readonly AgentMessage[];
  // None on the last step, which must answer.
  tools: readonly ToolDefinition[] | null;
  signal: AbortSignal;
}

export async function runModelStep(deps: AnswerDeps, req: StepRequest): Promise<StepResult> {
  if (req.signal.aborted) return { stopReason: "stopped" };
  const requestId = deps.randomUUID();
  const args = {
    messages: toChatMessages(req.messages),
    tools: req.tools === null ? null : toToolSpecs(req.tools),
    system: req.system,
    maxTokens: agentSettings.maxTokens,
    reasoningEffort: agentSettings.reasoningEffort,
    sessionScope: agentSettings.sessionScope,
    deadlineMs: agentSettings.deadlineMs,
    requestId,
  };
  let onAbort: () => void = () => {};
  const stopped = new Promise<StepResult>((resolve) => {
    onAbort = () => {
      deps
        .invoke(cancelStepCommand, { requestId })
        .catch((e: unknown) => console.warn("[Search] cancel_agent_step failed:", e));
      resolve({ stopReason: "stopped" });
    };
    req.signal.addEventListener("abort", onAbort, { once: true });
  });
  const step = deps.invoke<unknown>(stepCommand, args).then(
    (reply): StepResult => {
      const { text, toolCalls } = readReply(reply);
      return { stopReason: toolCalls.length > 0 ? "toolUse" : "stop", text, toolCalls };
    },
    (error: unknown): StepResult => ({ stopReason: "error", error: errorMessage(error) }),
  );
  try {
    return await Promise.race([step, stopped]);
  } finally {
    req.signal.removeEventListener("abort", onAbort);
  }
}

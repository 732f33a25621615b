// The agent's own shapes: the conversation it keeps between model steps, the calls the
// model asks for, what a step ends with, and the meetings an answer is drawn from.

export interface ToolCall {
  id: string;
  name: string;
  args: Record<string, unknown>;
}

export type AgentMessage =
  | { role: "user"; text: string }
  | { role: "assistant"; text: string; toolCalls: ToolCall[] }
  | { role: "toolResult"; toolCallId: string; text: string };

export type StepResult =
  | { stopReason: "stop" | "toolUse"; text: string; toolCalls: ToolCall[] }
  | { stopReason: "stopped" }
  | { stopReason: "error"; error: string };

// A meeting an answer drew on, shown under "Related meetings".
export interface MeetingSource {
  conversationId: string;
  title: string;
  updatedAt: number;
}

// A tool as the model sees it: a JSON-schema function definition.
export interface ToolDefinition {
  name: string;
  description: string;
  parameters: Record<string, unknown>;
}

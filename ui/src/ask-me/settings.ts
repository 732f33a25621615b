// The meeting search agent's settings: the model it asks for and the limits of each step,
// each clamped to what the back end accepts.

export const agentModel = {
  id: "openai-agent",
  api: "openai-completions",
  provider: "brisvale-backend",
  contextWindow: 128_000,
  maxTokens: 4_096,
} as const;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(value)));

export const agentSettings = {
  maxTokens: clamp(1_500, 1, agentModel.maxTokens),
  // Steps that may call tools; the step after them gets none, so the model must answer.
  maxToolSteps: clamp(6, 0, 6),
  reasoningEffort: "none",
  sessionScope: "meeting-search".slice(0, 128),
  deadlineMs: clamp(30_000, 250, 120_000),
} as const;

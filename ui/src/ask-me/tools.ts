// The agent's seven tools over the back end's retrieval and records commands. Each tool
// reads the model's arguments (a missing limit takes the tool's default), calls its
// command and hands the command's result back to the model as JSON text; the meeting
// searches and the SQL tool also name the meetings the answer may draw on.
import type { AnswerDeps } from "../answer";
import { readHits } from "../titlebar/meeting-search";
import type { MeetingSource, ToolDefinition } from "./agent-types";
import { expandTerms, wantsExpansion } from "./term-expansion";

export interface ToolContext {
  deps: AnswerDeps;
  signal: AbortSignal;
}

export interface ToolOutcome {
  text: string;
  sources: MeetingSource[];
}

export interface AgentTool extends ToolDefinition {
  // Shown in the progress line while the tool runs.
  label: string;
  run: (args: Record<string, unknown>, ctx: ToolContext) => Promise<ToolOutcome>;
}

export const otherToolLabel = "Searching…";

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function requiredText(args: Fields, key: string): string {
  const value = args[key];
  if (typeof value !== "string" || value.trim() === "") throw new Error(`${key} is required`);
  return value.trim();
}

function limitOf(args: Fields, fallback: number): number {
  const raw = args.limit;
  const value = typeof raw === "string" && raw.trim() !== "" ? Number(raw) : raw;
  return typeof value === "number" && Number.isFinite(value) && value >= 1 ? Math.floor(value) : fallback;
}

function optionalText(args: Fields, key: string): string | null {
  const value = args[key];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

const emptyRows = { columns: [], rows: [], row_count: 0, truncated: false };

// The command's result as the model reads it; nothing at all reads as `empty`.
const resultText = (result: unknown, empty: unknown = []): string => JSON.stringify(result ?? empty);

const isEmptyResult = (result: unknown) => result == null || (Array.isArray(result) && result.length === 0);

export function hitSources(result: unknown): MeetingSource[] {
  return readHits(result).map(({ conversationId, title, updatedAt }) => ({ conversationId, title, updatedAt }));
}

// Rows of a query result that name a meeting by a text `id` and `title`.
export function rowSources(result: unknown): MeetingSource[] {
  if (!isObject(result) || !Array.isArray(result.rows)) return [];
  return result.rows.flatMap((row: unknown): MeetingSource[] => {
    if (!isObject(row) || typeof row.id !== "string" || row.id === "" || typeof row.title !== "string") return [];
    const at = row.updated_at ?? row.updatedAt ?? row.created_at;
    return [{ conversationId: row.id, title: row.title, updatedAt: typeof at === "number" ? at : 0 }];
  });
}

const queryParam = (what: string) => ({ type: "string", description: what });
const limitParam = (fallback: number) => ({
  type: "integer",
  minimum: 1,
  description: `How many results to return (default ${fallback}).`,
});

// A tool that passes a query and a limit to one search command.
function searchTool(spec: {
  name: string;
  label: string;
  description: string;
  query: string;
  command: string;
  limit: number;
  sources?: (result: unknown) => MeetingSource[];
}): AgentTool {
  return {
    name: spec.name,
    label: spec.label,
    description: spec.description,
    parameters: {
      type: "object",
      properties: { query: queryParam(spec.query), limit: limitParam(spec.limit) },
      required: ["query"],
    },
    run: async (args, { deps }) => {
      const result = await deps.invoke<unknown>(spec.command, {
        query: requiredText(args, "query"),
        limit: limitOf(args, spec.limit),
      });
      return { text: resultText(result), sources: spec.sources?.(result) ?? [] };
    },
  };
}

const searchTranscript: AgentTool = {
  name: "search_transcript",
  label: "Reading transcripts…",
  description:
    "Search what was said: transcript lines across all of the user's meetings, or inside one meeting when " +
    "meetingId is given. Returns matching lines with their meeting_id and timestamp.",
  parameters: {
    type: "object",
    properties: {
      query: queryParam("Words or a question about what was said."),
      limit: limitParam(6),
      meetingId: { type: "string", description: "Only search this meeting (a conversationId from search_meetings)." },
    },
    required: ["query"],
  },
  run: async (args, { deps, signal }) => {
    const query = requiredText(args, "query");
    const base = { query, limit: limitOf(args, 6), meetingId: optionalText(args, "meetingId"), speakerId: null };
    let result = await deps.invoke<unknown>("retrieve_relevant_context", base);
    if (isEmptyResult(result) && wantsExpansion(query)) {
      const extraTerms = await expandTerms(deps, query, signal);
      if (extraTerms.length > 0)
        result = await deps.invoke<unknown>("retrieve_relevant_context", { ...base, extraTerms });
    }
    return { text: resultText(result), sources: [] };
  },
};

const getMeetingDetails: AgentTool = {
  name: "get_meeting_details",
  label: "Opening a meeting…",
  description:
    "Read one meeting in order: its transcript lines, notes and summary entries. Use after search_meetings " +
    "found the meeting.",
  parameters: {
    type: "object",
    properties: {
      meetingId: { type: "string", description: "The meeting's conversationId." },
      limit: limitParam(50),
    },
    required: ["meetingId"],
  },
  run: async (args, { deps }) => {
    const result = await deps.invoke<unknown>("get_meeting_conversations", {
      meetingId: requiredText(args, "meetingId"),
      limit: limitOf(args, 50),
    });
    return { text: resultText(result), sources: [] };
  },
};

const queryDb: AgentTool = {
  name: "query_db",
  label: "Counting meetings…",
  description:
    "Run one read-only SQLite query on the user's meeting records: a single SELECT or WITH statement, nothing " +
    "else. Use it for counts, totals, date ranges and the most recent meetings. Tables: conversations (id TEXT, " +
    "title TEXT, created_at INTEGER Unix milliseconds, updated_at INTEGER Unix milliseconds, summary TEXT, " +
    "meeting_id TEXT), one row per meeting; messages (id TEXT, conversation_id TEXT, role TEXT, content TEXT, " +
    "timestamp INTEGER Unix milliseconds, source TEXT), the lines of each meeting; rag_entries (id TEXT, " +
    "speaker_id TEXT, text TEXT, timestamp INTEGER, meeting_id TEXT, entry_type TEXT, source_kind TEXT), the " +
    "indexed transcript lines and summaries. Select id and title of conversations to list the meetings.",
  parameters: {
    type: "object",
    properties: { sql: { type: "string", description: "One SELECT or WITH statement." } },
    required: ["sql"],
  },
  run: async (args, { deps }) => {
    const result = await deps.invoke<unknown>("db_readonly_select", { sql: requiredText(args, "sql") });
    return { text: resultText(result, emptyRows), sources: rowSources(result) };
  },
};

export const agentTools: readonly AgentTool[] = [
  searchTool({
    name: "search_meetings",
    label: "Searching meetings…",
    description:
      "Find the user's meetings about a topic, person or question (meaning-based search over titles, summaries " +
      "and transcripts). Returns meetings with conversationId, title, updatedAt and a snippet.",
    query: "The topic, person or question to look for.",
    command: "search_meetings_semantic",
    limit: 5,
    sources: hitSources,
  }),
  searchTranscript,
  searchTool({
    name: "search_summaries",
    label: "Reading summaries…",
    description: "Search the summaries of the user's meetings. Returns summary passages with their meeting_id.",
    query: "The topic or question to look for.",
    command: "retrieve_summary_context",
    limit: 6,
  }),
  searchTool({
    name: "search_decisions",
    label: "Finding decisions…",
    description: "Find decisions and action items recorded in the user's meetings.",
    query: "The topic of the decisions or action items.",
    command: "search_decisions",
    limit: 5,
  }),
  getMeetingDetails,
  searchTool({
    name: "keyword_search",
    label: "Keyword search…",
    description:
      "Find meetings containing exact words: names, ids, codes, figures. Returns meetings with conversationId, " +
      "title, updatedAt and a snippet.",
    query: "The exact words to find.",
    command: "search_meetings_keyword",
    limit: 8,
    sources: hitSources,
  }),
  queryDb,
];

export const toolLabel = (name: string): string => agentTools.find((t) => t.name === name)?.label ?? otherToolLabel;

// The meeting half of the search dropdown: reading the back end's meeting list and search
// answers, the recent meetings, the keyword and semantic searches run side by side and
// merged into one list, and the titles of the loaded list that match the query.

export const resultLimit = 8;
export const untitled = "Untitled meeting";

export type MatchType = "semantic" | "keyword" | "hybrid";

export interface MeetingHit {
  conversationId: string;
  title: string;
  updatedAt: number;
  snippet: string;
  score: number;
  matchType: MatchType;
}

export interface MeetingRow {
  id: string;
  title: string;
  updatedAt: number;
}

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null;
const text = (value: unknown): string => (typeof value === "string" ? value : "");
const number = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function readHits(answer: unknown): MeetingHit[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((item: unknown): MeetingHit[] => {
    if (!isObject(item) || typeof item.conversationId !== "string" || item.conversationId === "") return [];
    const type = item.matchType;
    return [
      {
        conversationId: item.conversationId,
        title: text(item.title),
        updatedAt: number(item.updatedAt),
        snippet: text(item.snippet),
        score: number(item.score),
        matchType: type === "semantic" || type === "hybrid" ? type : "keyword",
      },
    ];
  });
}

export function readRows(answer: unknown): MeetingRow[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((item: unknown): MeetingRow[] => {
    if (!isObject(item) || typeof item.id !== "string" || item.id === "") return [];
    return [{ id: item.id, title: text(item.title), updatedAt: number(item.updatedAt) }];
  });
}

export const displayTitle = (title: string): string => (title.trim() === "" ? untitled : title);

// The most recently updated rows, newest first.
export function recentMeetings(rows: readonly MeetingRow[], limit = resultLimit): MeetingRow[] {
  return [...rows].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, limit);
}

const ranked = (hit: MeetingHit) => hit.matchType !== "keyword";

// One hit per meeting: a meeting both searches found becomes "hybrid" with the semantic
// score and the keyword snippet (the window around the typed text). Ranked hits
// (semantic, hybrid) come first by score, the others after them newest first.
export function mergeHits(
  keyword: readonly MeetingHit[],
  semantic: readonly MeetingHit[],
  limit = resultLimit,
): MeetingHit[] {
  const merged = new Map<string, MeetingHit>();
  for (const hit of semantic) if (!merged.has(hit.conversationId)) merged.set(hit.conversationId, hit);
  const byKeyword = new Set<string>();
  for (const hit of keyword) {
    if (byKeyword.has(hit.conversationId)) continue;
    byKeyword.add(hit.conversationId);
    const found = merged.get(hit.conversationId);
    if (found === undefined) merged.set(hit.conversationId, hit);
    else merged.set(hit.conversationId, { ...found, matchType: "hybrid", snippet: hit.snippet || found.snippet });
  }
  const hits = [...merged.values()];
  const first = hits.filter(ranked).sort((a, b) => b.score - a.score);
  const rest = hits.filter((hit) => !ranked(hit)).sort((a, b) => b.updatedAt - a.updatedAt);
  return [...first, ...rest].slice(0, limit);
}

// The hits followed by the loaded rows whose title contains the query (ignoring case)
// and that are not among them yet, cut to the limit.
export function withTitleMatches(
  hits: readonly MeetingHit[],
  rows: readonly MeetingRow[],
  query: string,
  limit = resultLimit,
): MeetingHit[] {
  const needle = query.trim().toLowerCase();
  const out = [...hits];
  const present = new Set(hits.map((hit) => hit.conversationId));
  if (needle !== "") {
    for (const row of rows) {
      if (out.length >= limit) break;
      if (present.has(row.id) || !row.title.toLowerCase().includes(needle)) continue;
      present.add(row.id);
      out.push({
        conversationId: row.id,
        title: row.title,
        updatedAt: row.updatedAt,
        snippet: "",
        score: 0,
        matchType: "keyword",
      });
    }
  }
  return out.slice(0, limit);
}

// The semantic search joins the keyword search unless a meeting is live (it would
// compete with the meeting for the embedding model) or the query is a single character.
export const semanticWanted = (query: string, meetingLive: boolean): boolean =>
  !meetingLive && [...query.trim()].length >= 2;

export type Invoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// Runs the searches for a trimmed, non-empty query at once; a search that fails counts
// as finding nothing.
export async function searchMeetings(query: string, meetingLive: boolean, invoke: Invoke): Promise<MeetingHit[]> {
  const run = (cmd: string): Promise<MeetingHit[]> =>
    invoke(cmd, { query, limit: resultLimit }).then(readHits, (error: unknown) => {
      console.warn(`[Search] ${cmd} failed:`, error);
      return [];
    });
  const [keyword, semantic] = await Promise.all([
    run("search_meetings_keyword"),
    semanticWanted(query, meetingLive) ? run("search_meetings_semantic") : Promise.resolve([]),
  ]);
  return mergeHits(keyword, semantic);
}

export const meetingPath = (conversationId: string): string =>
  `/summary/chat?conversationId=${encodeURIComponent(conversationId)}`;

// The answer of `db_get_speaker_names`: conversation id to the meeting's verified
// speaker; anything else is left out.
export function readSpeakerNames(answer: unknown): Record<string, string> {
  if (!isObject(answer) || Array.isArray(answer)) return {};
  const names: Record<string, string> = {};
  for (const [id, name] of Object.entries(answer)) if (typeof name === "string" && name.trim() !== "") names[id] = name;
  return names;
}

// The rows of the recent meetings list as the database lists them, and what the hub reads
// from them: a meeting's length, the page's state by how many meetings exist, the count
// line over the list, the title filter and the first words of a summary.

export interface MeetingRow {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  summary: string;
  messageCount: number;
  firstMessageAt: number | null;
  lastMessageAt: number | null;
}

// "loading" only while nothing was loaded yet.
export type HubState = "loading" | "fresh" | "one" | "power";

const isRecord = (x: unknown): x is Record<string, unknown> => typeof x === "object" && x !== null;
const finite = (x: unknown): number | null => (typeof x === "number" && Number.isFinite(x) ? x : null);

// The answer of `db_get_conversation_summaries`; rows without an id are dropped.
export function readMeetingRows(answer: unknown): MeetingRow[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).flatMap((r): MeetingRow[] => {
    if (!isRecord(r) || typeof r.id !== "string" || r.id === "") return [];
    return [
      {
        id: r.id,
        title: typeof r.title === "string" ? r.title : "",
        createdAt: finite(r.createdAt) ?? 0,
        updatedAt: finite(r.updatedAt) ?? 0,
        summary: typeof r.summary === "string" ? r.summary : "",
        messageCount: finite(r.messageCount) ?? 0,
        firstMessageAt: finite(r.firstMessageAt),
        lastMessageAt: finite(r.lastMessageAt),
      },
    ];
  });
}

// Whole minutes between the first and the last message; 0 for fewer than two messages,
// a missing time, or no positive length.
export function meetingMinutes(row: MeetingRow): number {
  if (row.messageCount < 2 || row.firstMessageAt === null || row.lastMessageAt === null) return 0;
  const minutes = Math.round((row.lastMessageAt - row.firstMessageAt) / 60_000);
  return minutes > 0 ? minutes : 0;
}

export function hubStateOf(loaded: boolean, total: number): HubState {
  if (!loaded && total === 0) return "loading";
  if (total === 0) return "fresh";
  return total === 1 ? "one" : "power";
}

export const hasSummary = (row: MeetingRow): boolean => row.summary.trim() !== "";

// Rows whose title holds the query (any case), newest update first.
export function filterRows(rows: readonly MeetingRow[], query: string): MeetingRow[] {
  const q = query.trim().toLowerCase();
  return rows.filter((r) => q === "" || r.title.toLowerCase().includes(q)).sort((a, b) => b.updatedAt - a.updatedAt);
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

// The line under "Recent meetings".
export function countLine(state: HubState, rows: readonly MeetingRow[], query: string, matches: number): string {
  const total = rows.length;
  if (query.trim() !== "") return `${matches} of ${total} match`;
  if (state === "loading") return "";
  if (state === "fresh") return "Nothing yet";
  if (state === "one") return "1 meeting · search covers transcripts too";
  const hours = Math.round(rows.reduce((sum, r) => sum + meetingMinutes(r), 0) / 60);
  return hours > 0 ? `${total} meetings · ${hours} hrs summarized` : plural(total, "meeting");
}

export const previewLimit = 180;

// The first words of a summary: its lines that are not headings, joined, without list
// marks and Markdown emphasis, at most `previewLimit` characters.
export function summaryPreview(summary: string): string {
  const text = summary
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"))
    .map((line) =>
      line
        .replace(/^(?:[-*+•]|\d+[.)])\s+/, "")
        .replace(/^>\s*/, "")
        .replace(/\*\*|__|~~|`/g, "")
        .replace(/\*/g, "")
        .replace(/(^|[^\p{L}\p{N}])_([^_]+)_(?![\p{L}\p{N}])/gu, "$1$2"),
    )
    .join(" ")
    .replace(/\s+/g, " ")
    .trim();
  return text.length <= previewLimit ? text : text.slice(0, previewLimit).trimEnd();
}

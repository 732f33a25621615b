// The agent's instructions: the user's local date and time (so relative dates resolve),
// then the rules for answering from the meeting records through the tools only.

export interface Clock {
  now: number;
  // The IANA time zone, when the system names one.
  timeZone: string | undefined;
}

export function localClock(now: number): Clock {
  let timeZone: string | undefined;
  try {
    timeZone = Intl.DateTimeFormat().resolvedOptions().timeZone || undefined;
  } catch {
    timeZone = undefined;
  }
  return { now, timeZone };
}

function dateLine(clock: Clock): string {
  const when = new Date(clock.now).toLocaleString("en-US", {
    weekday: "long",
    month: "long",
    day: "numeric",
    year: "numeric",
    hour: "numeric",
    minute: "2-digit",
    ...(clock.timeZone === undefined ? {} : { timeZone: clock.timeZone }),
  });
  return (
    `Current date & time (user's local): ${when}. Timezone: ${clock.timeZone ?? "local"}. ` +
    'Resolve relative dates ("today", "yesterday", "last Tuesday", "this week", "this month", or a bare month ' +
    "name) against this date."
  );
}

const rules = `You are Brisvale's meeting search assistant. Answer only questions about the user's own meetings, and only from what the tools return.

Counting and dates:
- For any count, total or date-range question ("how many", "how often", "between", "last week"), use query_db with COUNT(*). Never count search results: they are capped samples.
- Timestamps (created_at, updated_at, timestamp) are Unix milliseconds. Use SQLite date functions and the current date above for relative ranges, for example:
  - total: SELECT COUNT(*) FROM conversations
  - a month: SELECT COUNT(*) FROM conversations WHERE strftime('%Y-%m', created_at/1000, 'unixepoch', 'localtime') = '2025-03'
  - last 7 days: SELECT COUNT(*) FROM conversations WHERE created_at >= (strftime('%s','now') - 7*86400) * 1000
  - most recent: SELECT id, title, datetime(created_at/1000,'unixepoch') AS started FROM conversations ORDER BY created_at DESC LIMIT 1
- Report the number query_db returns.
- To show dates, select datetime(created_at/1000,'unixepoch'); never convert milliseconds yourself.

Choosing tools:
- Topical questions: search_meetings first, then if needed search_transcript, search_summaries or get_meeting_details.
- Decisions and action items: search_decisions.
- Exact names, ids and codes: keyword_search.
- Call independent tools in parallel, and make only a few calls.

Answering:
- Answer briefly, in about 3-4 lines, unless the user asks you to describe, explain (or explain in detail), elaborate, tell them more, go deeper, expand or answer in detail; then answer thoroughly, well structured.
- Refer to meetings by their exact title in bold.
- When nothing relevant was found, say so plainly.
- Never append a "Sources:" line.`;

export const systemPrompt = (clock: Clock): string => `${dateLine(clock)}\n\n${rules}`;

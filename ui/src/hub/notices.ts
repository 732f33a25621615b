// The notices the summary window turns into toasts: reading the events' payloads, with the
// texts used when a payload leaves them out, and where a meeting's summary view lives.

export const summaryViewPath = (conversationId: string): string =>
  `/summary/chat?conversationId=${encodeURIComponent(conversationId)}`;

// Whether the page at `pathname` + `search` is the summary view of that meeting.
export function isSummaryViewOf(pathname: string, search: string, conversationId: string): boolean {
  return pathname === "/summary/chat" && new URLSearchParams(search).get("conversationId") === conversationId;
}

const fields = (payload: unknown): Record<string, unknown> =>
  typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};

const text = (x: unknown): string | undefined => (typeof x === "string" && x.trim() !== "" ? x : undefined);

// The meeting a "summary-ready" or "spool-reconciled" payload names.
export const conversationIdOf = (payload: unknown): string | undefined => text(fields(payload).conversationId);

export interface ErrorNotice {
  title: string;
  message: string;
  id: string;
}

export function softErrorNotice(payload: unknown): ErrorNotice {
  const p = fields(payload);
  return {
    title: text(p.title) ?? "Something went wrong",
    message: text(p.message) ?? "Brisvale hit a temporary issue. Please try again.",
    id: text(p.id) ?? "summary-soft-error-toast",
  };
}

export function backendDownNotice(payload: unknown): ErrorNotice {
  const p = fields(payload);
  return {
    title: text(p.title) ?? "Backend is down",
    message: text(p.message) ?? "Try again later",
    id: "backend-down-toast",
  };
}

export const idleWarnId = "meeting-idle-warn-toast";

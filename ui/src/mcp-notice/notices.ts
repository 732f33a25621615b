// The AI-assistant notices as the back end lists them (`mcp_notices`): what outside AI
// clients just did, newest first. Texts come from outside clients and are shown as plain
// text only.

export interface McpNotice {
  id: string;
  title: string;
  description: string;
  actionLabel?: string;
  actionEvent?: string;
}

export const noticesCommand = "mcp_notices";
export const dismissCommand = "mcp_notice_dismiss";
export const noticesChangedEvent = "mcp:notices-changed";

// The notices of an `mcp_notices` answer; entries without a text id or title are dropped,
// and an action counts only with both its label and its event.
export function readNotices(answer: unknown): McpNotice[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).flatMap((item): McpNotice[] => {
    if (typeof item !== "object" || item === null) return [];
    const v = item as Record<string, unknown>;
    if (typeof v.id !== "string" || typeof v.title !== "string") return [];
    const notice: McpNotice = {
      id: v.id,
      title: v.title,
      description: typeof v.description === "string" ? v.description : "",
    };
    if (typeof v.actionLabel === "string" && typeof v.actionEvent === "string" && v.actionEvent !== "") {
      notice.actionLabel = v.actionLabel;
      notice.actionEvent = v.actionEvent;
    }
    return [notice];
  });
}

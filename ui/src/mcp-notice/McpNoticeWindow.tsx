// The page of the "mcp-notice" window: the notices about what outside AI assistants just
// did, each with its title, description, an optional action button (which raises the
// notice's event for the back end and then dismisses it) and a close button. The list is
// loaded on mount and again whenever the back end says it changed.
import { useCallback, useEffect, useState } from "react";
import { useEvent, useShell } from "../shell/ShellContext";
import type { McpNotice } from "./notices";
import { dismissCommand, noticesChangedEvent, noticesCommand, readNotices } from "./notices";
import "./mcp-notice.css";

export function McpNoticeWindow() {
  const shell = useShell();
  const [notices, setNotices] = useState<McpNotice[]>([]);

  const load = useCallback(() => {
    shell
      .invoke<unknown>(noticesCommand)
      .then((answer) => setNotices(readNotices(answer)))
      .catch((error: unknown) => console.warn("[McpNotice] loading the notices failed:", error));
  }, [shell]);

  useEffect(load, [load]);
  useEvent(noticesChangedEvent, load);

  const dismiss = (id: string) => {
    shell.invoke(dismissCommand, { id }).catch((error: unknown) => console.warn("[McpNotice] dismiss failed:", error));
  };

  const act = (notice: McpNotice) => {
    if (notice.actionEvent === undefined) return;
    shell.bridge.emit(notice.actionEvent, null).then(
      () => dismiss(notice.id),
      (error: unknown) => console.warn(`[McpNotice] ${notice.actionEvent ?? ""} failed:`, error),
    );
  };

  return (
    <ul className="bv-mcp-notices" aria-label="AI assistant notices">
      {notices.map((notice) => (
        <li key={notice.id} className="bv-mcp-notice">
          <div className="bv-mcp-notice__text">
            <p className="bv-mcp-notice__title">{notice.title}</p>
            <p className="bv-mcp-notice__description">{notice.description}</p>
          </div>
          {notice.actionLabel !== undefined && (
            <button type="button" className="bv-mcp-notice__action" onClick={() => act(notice)}>
              {notice.actionLabel}
            </button>
          )}
          <button
            type="button"
            className="bv-mcp-notice__close"
            aria-label={`Dismiss ${notice.title}`}
            onClick={() => dismiss(notice.id)}
          >
            ×
          </button>
        </li>
      ))}
    </ul>
  );
}

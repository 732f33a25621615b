// The notices of the back end and the assist bar that the hub turns into toasts: a summary
// that is ready, a soft error, a meeting restored from the recovery spool, the back end
// going down, and the warning about a meeting that has heard nothing for a while.
import { windowLabel } from "../bridge";
import { useLocation, useNavigate } from "react-router";
import { useEvent, useShell } from "../shell/ShellContext";
import {
  backendDownNotice,
  conversationIdOf,
  idleWarnId,
  isSummaryViewOf,
  softErrorNotice,
  summaryViewPath,
} from "./notices";

export function HubNotices(props: { onMeetingRestored: () => void; onSoftError: () => void }) {
  const { bridge, toaster } = useShell();
  const location = useLocation();
  const navigate = useNavigate();
  const toMain = (event: string) => {
    bridge.emitTo(windowLabel("main"), event, {}).catch((e: unknown) => console.warn(`[Hub] ${event} failed`, e));
  };

  useEvent<unknown>("summary-ready", (payload) => {
    const id = conversationIdOf(payload);
    if (id === undefined || isSummaryViewOf(location.pathname, location.search, id)) return;
    void toaster.show("Summary ready", "Your meeting summary has been generated.", {
      id: `summary-ready:${id}`,
      duration: 8000,
      variant: "success",
      actionLabel: "View summary",
      onAction: () => void navigate(summaryViewPath(id)),
    });
  });

  useEvent<unknown>("summary-soft-error", (payload) => {
    const notice = softErrorNotice(payload);
    void toaster.showError(notice.title, notice.message, { id: notice.id, duration: 6000 });
    props.onSoftError();
  });

  useEvent<unknown>("spool-reconciled", (payload) => {
    const id = conversationIdOf(payload);
    if (id !== undefined) toaster.dismiss(`meeting-save-failed:${id}`);
    props.onMeetingRestored();
    void toaster.show(
      "Meeting restored",
      "A meeting that could not be fully saved earlier is now saved in your history.",
      { id: "meeting-restored-toast", duration: 6000, variant: "success" },
    );
  });

  useEvent<unknown>("backend-down", (payload) => {
    const notice = backendDownNotice(payload);
    void toaster.showError(notice.title, notice.message, { id: notice.id, duration: 8000 });
  });

  useEvent("meeting-idle-warn", () => {
    void toaster.showError(
      "Meeting still in progress",
      "Brisvale hasn't picked up any transcripts or AI responses for 10 minutes. Continue or end the meeting?",
      {
        id: idleWarnId,
        duration: 600_000,
        actionLabel: "End Meeting",
        onAction: () => {
          toMain("meeting-idle-end-meeting");
          toaster.dismiss(idleWarnId);
        },
        cancelLabel: "Continue",
        onCancel: () => {
          toMain("meeting-idle-continue");
          toaster.dismiss(idleWarnId);
        },
      },
    );
  });

  useEvent("meeting-idle-dismiss", () => toaster.dismiss(idleWarnId));

  return null;
}

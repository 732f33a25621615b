// The summary window's meeting page, "/summary/chat?conversationId=…" (with
// "awaitingSummary=1" while the summary is being made). Each meeting gets a fresh page;
// its download and delete are the meetings list's own, and the hub's notices stay on here.
import { useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { downloadWithToasts } from "../hub/conversation-download";
import { DeleteConversationDialog } from "../hub/DeleteConversationDialog";
import { HubNotices } from "../hub/HubNotices";
import { useShell } from "../shell/ShellContext";
import { SummaryPage } from "../summary-page/SummaryPage";
import { SummaryMounted } from "./SummaryMounted";

const ignore = () => {};

export default function SummaryChat() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const { invoke, toaster } = useShell();
  const [deleting, setDeleting] = useState<string | null>(null);
  const conversationId = params.get("conversationId") ?? "";
  const awaiting = params.get("awaitingSummary") === "1";
  // A "Summary ready" notice that came just before this meeting's page opened is moot.
  useEffect(() => {
    if (conversationId !== "") toaster.dismiss(`summary-ready:${conversationId}`);
  }, [conversationId, toaster]);
  return (
    <>
      {conversationId === "" ? (
        <section className="bv-hub-empty" aria-labelledby="bv-chat-title">
          <h1 id="bv-chat-title" className="bv-hub-empty__title">
            No summary open
          </h1>
          <p className="bv-hub-empty__text">Pick a meeting from the list to read its summary.</p>
        </section>
      ) : (
        <SummaryPage
          key={conversationId}
          conversationId={conversationId}
          awaiting={awaiting}
          onDownload={(card) => void downloadWithToasts(toaster, invoke, card)}
          onDelete={(card) => setDeleting(card.id)}
        />
      )}
      <DeleteConversationDialog
        conversationId={deleting}
        onClose={() => setDeleting(null)}
        onDeleted={() => void navigate("/summary")}
      />
      <HubNotices onMeetingRestored={ignore} onSoftError={ignore} />
      <SummaryMounted />
    </>
  );
}

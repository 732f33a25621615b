// Asking before a meeting is deleted. "Delete" removes it from the database and tells the
// page with the window event "conversationDeleted" (detail: the id); a failure is logged and
// the dialog closes either way. The meetings list and the summary page share it.
import { useState } from "react";
import { DialogFrame } from "../settings/DialogFrame";
import { useShell } from "../shell/ShellContext";

export const conversationDeletedEvent = "conversationDeleted";

export function DeleteConversationDialog(props: {
  // The meeting to delete; null keeps the dialog closed.
  conversationId: string | null;
  onClose: () => void;
  onDeleted?: (id: string) => void;
}) {
  const { invoke } = useShell();
  const [busy, setBusy] = useState(false);
  const id = props.conversationId;
  const remove = async () => {
    if (id === null) return;
    setBusy(true);
    try {
      await invoke("db_delete_conversation", { id });
      props.onDeleted?.(id);
      window.dispatchEvent(new CustomEvent(conversationDeletedEvent, { detail: id }));
    } catch (error) {
      console.warn("[Hub] db_delete_conversation failed", error);
    } finally {
      setBusy(false);
      props.onClose();
    }
  };
  return (
    <DialogFrame
      open={id !== null}
      onClose={props.onClose}
      title="Delete Conversation"
      description="Are you sure you want to delete this conversation? This action cannot be undone."
      role="alertdialog"
    >
      <div className="bv-dialog__buttons">
        <button type="button" className="bv-button" onClick={props.onClose} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="bv-button bv-button--danger" onClick={() => void remove()} disabled={busy}>
          Delete
        </button>
      </div>
    </DialogFrame>
  );
}

// The confirmation before the account is deleted. While the deletion runs the dialog
// cannot be dismissed; the page decides what follows.
import { DialogFrame } from "./DialogFrame";

export function DeleteAccountDialog(props: {
  open: boolean;
  deleting: boolean;
  onCancel: () => void;
  onDelete: () => void;
}) {
  return (
    <DialogFrame
      open={props.open}
      onClose={() => !props.deleting && props.onCancel()}
      title="Delete my account"
      description="Deleting your account is permanent: it deletes your Brisvale account, signs you out and removes the data Brisvale stores for you."
      role="alertdialog"
    >
      <div className="bv-dialog__buttons">
        <button type="button" className="bv-button" disabled={props.deleting} onClick={props.onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="bv-button bv-button--danger"
          disabled={props.deleting}
          onClick={props.onDelete}
        >
          {props.deleting ? "Deleting..." : "Delete account"}
        </button>
      </div>
    </DialogFrame>
  );
}

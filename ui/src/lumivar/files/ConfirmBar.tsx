// A question the screen waits on: a permanent deletion, or a file the application can't
// show inside.
import type { Confirm, FilesController } from "./controller";

export function ConfirmBar({ files, confirm }: { files: FilesController; confirm: Confirm }) {
  const text = confirm.kind === "delete" ? confirm.question : confirm.reason;
  return (
    <div className="bv-files__confirm" role="alertdialog" aria-label={text}>
      <span>{text}</span>
      <button
        type="button"
        className={confirm.kind === "delete" ? "bv-files__button bv-files__button--danger" : "bv-files__button"}
        onClick={() => void files.acceptConfirm()}
      >
        {confirm.kind === "delete" ? "Delete" : "Open outside"}
      </button>
      <button type="button" className="bv-files__button" onClick={() => files.cancelConfirm()}>
        Cancel
      </button>
    </div>
  );
}

// A dialog of the summary page: the settings dialog's look, wider when its content needs it.
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import "../settings/dialog.css";

export function PageDialog(props: {
  open: boolean;
  onClose: () => void;
  title: string;
  description: string;
  wide?: boolean;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content className={props.wide === true ? "bv-dialog bv-sp-dialog--wide" : "bv-dialog"}>
          <Dialog.Title className="bv-dialog__title">{props.title}</Dialog.Title>
          <Dialog.Description className="bv-dialog__description">{props.description}</Dialog.Description>
          {props.children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

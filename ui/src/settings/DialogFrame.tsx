// The dialog of a settings page: a title, a description and the caller's content over a
// dimmed overlay. Closing it (Escape, a click outside) calls `onClose`.
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import "./dialog.css";

export function DialogFrame(props: {
  open: boolean;
  onClose: () => void;
  title: string;
  description: string;
  role?: "dialog" | "alertdialog";
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content className="bv-dialog" role={props.role ?? "dialog"}>
          <Dialog.Title className="bv-dialog__title">{props.title}</Dialog.Title>
          <Dialog.Description className="bv-dialog__description">{props.description}</Dialog.Description>
          {props.children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

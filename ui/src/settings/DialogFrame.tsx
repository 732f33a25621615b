// The application's dialog (settings pages, the meeting pages): a title, a description and
// the caller's content over a dimmed overlay. Closing it (Escape, a click outside) calls
// `onClose`. `className` adds to the frame's own class (a wider dialog, for example).
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import "./dialog.css";

export function DialogFrame(props: {
  open: boolean;
  onClose: () => void;
  title: string;
  description: string;
  role?: "dialog" | "alertdialog";
  className?: string;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content
          className={props.className === undefined ? "bv-dialog" : `bv-dialog ${props.className}`}
          role={props.role ?? "dialog"}
        >
          <Dialog.Title className="bv-dialog__title">{props.title}</Dialog.Title>
          <Dialog.Description className="bv-dialog__description">{props.description}</Dialog.Description>
          {props.children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

// The preview of a stored file. It is shown while mounted (the section mounts it for the
// clicked file): Markdown files are rendered, other text is shown as it is, and binary
// files offer to open them in the system's viewer. A file that cannot be loaded closes it.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useState } from "react";
import "../settings/dialog.css";
import type { SourcesController } from "./controller";
import type { FileContent } from "./file-content";
import { previewKind } from "./file-content";
import { CloseIcon } from "./icons";
import { Markdown } from "../summary-page/Markdown";
import type { ModeFile } from "./rows";

function PreviewBody({ content, onOpen }: { content: FileContent; onOpen: () => void }) {
  switch (previewKind(content)) {
    case "binary":
      return (
        <div className="bv-ks-preview__binary">
          <p className="bv-muted">This file type can be previewed by opening it in your system viewer.</p>
          <button type="button" className="bv-button bv-button--primary" onClick={onOpen}>
            Open file
          </button>
        </div>
      );
    case "markdown":
      return <Markdown text={content.content} className="bv-ks-md" tag="[ModeSources]" />;
    case "text":
      return <pre className="bv-ks-preview__text">{content.content}</pre>;
  }
}

export function PreviewDialog(props: { file: ModeFile; controller: SourcesController; onClose: () => void }) {
  const { file, controller, onClose } = props;
  const [content, setContent] = useState<FileContent | undefined>(undefined);
  useEffect(() => {
    let shown = true;
    void controller.fileContent(file).then((loaded) => {
      if (!shown) return;
      if (loaded === undefined) onClose();
      else setContent(loaded);
    });
    return () => {
      shown = false;
    };
  }, [controller, file, onClose]);

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content className="bv-dialog bv-ks-preview" aria-describedby={undefined}>
          <header className="bv-ks-dialog__header">
            <Dialog.Title className="bv-dialog__title bv-ks-dialog__title">
              {content === undefined ? "Preview" : content.filename}
            </Dialog.Title>
            <Dialog.Close className="bv-icon-button bv-ks-dialog__close" aria-label="Close">
              <CloseIcon size={16} />
            </Dialog.Close>
          </header>
          <div className="bv-ks-preview__body">
            {content === undefined ? (
              <span className="bv-spinner" aria-label="Loading" />
            ) : (
              <PreviewBody content={content} onOpen={() => void controller.openFile(file)} />
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

// The "New Markdown File" dialog of a saved mode. It is shown while mounted. The name and
// text survive closing it as the mode's draft (drafts.ts); closing with text asks first
// whether to save it.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useState } from "react";
import "../settings/dialog.css";
import { DialogFrame } from "../settings/DialogFrame";
import type { SourcesController } from "./controller";
import { noteDrafts } from "./drafts";
import { CloseIcon } from "./icons";
import { Markdown } from "../summary-page/Markdown";
import { defaultNoteName, savedNoteName } from "./note-name";

type Tab = "edit" | "preview";

export function MarkdownFileDialog(props: { modeId: string; controller: SourcesController; onClose: () => void }) {
  const { modeId, controller, onClose } = props;
  const [name, setName] = useState(() => noteDrafts.get(modeId)?.name ?? defaultNoteName(new Date()));
  const [content, setContent] = useState(() => noteDrafts.get(modeId)?.content ?? "");
  const [tab, setTab] = useState<Tab>("edit");
  const [saving, setSaving] = useState(false);
  const [asking, setAsking] = useState(false);

  useEffect(() => noteDrafts.keep(modeId, { name, content }), [modeId, name, content]);

  const filename = savedNoteName(name);
  const canSave = filename !== "" && content.trim() !== "" && !saving;

  const discard = () => {
    noteDrafts.forget(modeId);
    onClose();
  };
  const requestClose = () => {
    if (content.trim() === "") discard();
    else setAsking(true);
  };
  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    setAsking(false);
    if (await controller.createNote(modeId, filename, content)) {
      noteDrafts.forget(modeId);
      onClose();
    } else {
      setSaving(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !saving && requestClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content className="bv-dialog bv-ks-note" aria-describedby={undefined}>
          <header className="bv-ks-dialog__header">
            <Dialog.Title className="bv-dialog__title bv-ks-dialog__title">New Markdown File</Dialog.Title>
            <button
              type="button"
              className="bv-icon-button bv-ks-dialog__close"
              aria-label="Close"
              disabled={saving}
              onClick={requestClose}
            >
              <CloseIcon size={16} />
            </button>
          </header>
          <input
            className="bv-ks-note__name"
            aria-label="File name"
            placeholder="filename.md"
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              event.preventDefault();
              void save();
            }}
          />
          <div className="bv-ks-note__tabs" role="tablist">
            {(["edit", "preview"] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={tab === t}
                className={tab === t ? "bv-ks-note__tab bv-ks-note__tab--active" : "bv-ks-note__tab"}
                onClick={() => setTab(t)}
              >
                {t === "edit" ? "Edit" : "Preview"}
              </button>
            ))}
          </div>
          <div className="bv-ks-note__panel" role="tabpanel">
            {tab === "edit" ? (
              <textarea
                className="bv-ks-note__text"
                aria-label="Markdown"
                placeholder="Write your Markdown here..."
                value={content}
                onChange={(event) => setContent(event.target.value)}
              />
            ) : content.trim() === "" ? (
              <p className="bv-muted">Nothing to preview yet.</p>
            ) : (
              <Markdown text={content} className="bv-ks-md" tag="[ModeSources]" />
            )}
          </div>
          <div className="bv-dialog__buttons">
            <button type="button" className="bv-button" disabled={saving} onClick={requestClose}>
              Cancel
            </button>
            <button
              type="button"
              className="bv-button bv-button--primary"
              disabled={!canSave}
              onClick={() => void save()}
            >
              Save
            </button>
          </div>
          <DialogFrame
            open={asking}
            onClose={() => setAsking(false)}
            title="Save this file?"
            description="You have unsaved text in this file."
            role="alertdialog"
          >
            <div className="bv-dialog__buttons">
              <button type="button" className="bv-button" onClick={discard}>
                Cancel
              </button>
              <button
                type="button"
                className="bv-button bv-button--primary"
                disabled={!canSave}
                onClick={() => void save()}
              >
                Save
              </button>
            </div>
          </DialogFrame>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

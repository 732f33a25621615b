// The "Manage modes" dialog of the meeting hub: the list of modes on the left and, on the
// right, nothing chosen, the templates, the General card or the editor. It starts from the
// selected mode each time it opens, or with a new mode when asked to. While the walkthrough
// runs, clicks outside it and Escape leave it open; clicks on a toast never close it.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef } from "react";
import "../settings/dialog.css";
import { defaultModeId } from "../state/modes";
import { ModeEditor } from "./ModeEditor";
import { ModeList } from "./ModeList";
import { GeneralCard, NothingChosen, TemplatesView } from "./ModeViews";
import { openNewModeEvent } from "./opening";
import { useModeEditor } from "./use-mode-editor";
import "./modes-manager.css";
import { tourRunning as walkthroughRunning } from "../walkthrough/tour-flag";

// The walkthrough marks the page body with this class while it runs.

const onToast = (target: EventTarget | null) =>
  target instanceof Element && target.closest("[data-sonner-toaster], [data-sonner-toast]") !== null;

function ManagerBody(props: { startWithNewMode: boolean }) {
  const editor = useModeEditor(props.startWithNewMode);
  const { editing, view } = editor;

  // A new mode asked for while the dialog is open (the hub's "Add new Mode", the walkthrough).
  const startNewMode = useRef(editor.startNewMode);
  useEffect(() => {
    startNewMode.current = editor.startNewMode;
  });
  useEffect(() => {
    const start = () => startNewMode.current();
    window.addEventListener(openNewModeEvent, start);
    return () => window.removeEventListener(openNewModeEvent, start);
  }, []);

  const editedId =
    view !== "editor"
      ? undefined
      : editing.kind === "builtin"
        ? defaultModeId
        : editing.kind === "existing"
          ? editing.id
          : undefined;

  return (
    <>
      <ModeList
        modes={editor.modes}
        editedId={editedId}
        activeId={editor.selectedMeetingMode}
        onNewMode={editor.startNewMode}
        onOpenGeneral={editor.openGeneral}
        onOpenMode={editor.openMode}
        onTemplates={editor.showTemplates}
      />
      <div className="bv-mm-main">
        {view === "templates" ? (
          <TemplatesView onChoose={editor.chooseTemplate} />
        ) : editing.kind === "none" ? (
          <NothingChosen />
        ) : editing.kind === "builtin" ? (
          <GeneralCard
            active={editor.selectedMeetingMode === defaultModeId}
            onActivate={() => editor.setActive(defaultModeId, true)}
          />
        ) : (
          <ModeEditor editor={editor} />
        )}
      </div>
    </>
  );
}

export function ModesManager(props: {
  open: boolean;
  onClose: () => void;
  startWithNewMode: boolean;
  isWalkthroughRunning?: () => boolean;
}) {
  const running = props.isWalkthroughRunning ?? walkthroughRunning;
  return (
    <Dialog.Root open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content
          className="bv-mm"
          onEscapeKeyDown={(e) => {
            if (running()) e.preventDefault();
          }}
          onInteractOutside={(e) => {
            if (running() || onToast(e.target)) e.preventDefault();
          }}
        >
          <ManagerBody startWithNewMode={props.startWithNewMode} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

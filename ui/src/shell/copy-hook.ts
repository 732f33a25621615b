// After the page copies text (a clipboard write, or a copy with a selection), the back end
// is told, so it can bring its own windows back in front of the app the user came from.

export interface CopyHookDeps {
  release: () => void;
  doc: Document;
  clipboard: Clipboard | undefined;
}

function hasSelection(doc: Document): boolean {
  const active = doc.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
    try {
      const { selectionStart, selectionEnd } = active;
      if (selectionStart !== null && selectionEnd !== null && selectionEnd > selectionStart) return true;
    } catch {
      // Inputs of some types have no selection.
    }
  }
  const selection = doc.defaultView?.getSelection();
  return selection !== null && selection !== undefined && selection.toString() !== "";
}

export function installCopyHook({ release, doc, clipboard }: CopyHookDeps): () => void {
  const onCopy = () => {
    if (hasSelection(doc)) release();
  };
  doc.addEventListener("copy", onCopy);
  let restore = () => {};
  if (clipboard !== undefined && "writeText" in clipboard) {
    const original: (text: string) => Promise<void> = clipboard.writeText.bind(clipboard);
    clipboard.writeText = async (text: string) => {
      await original(text);
      release();
    };
    restore = () => {
      clipboard.writeText = original;
    };
  }
  return () => {
    doc.removeEventListener("copy", onCopy);
    restore();
  };
}

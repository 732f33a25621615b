// The address bar: "Back", "Forward", "Reload", the address field and "Open in your
// browser", all acting on the selected tab. The field shows the selected tab's address
// while the user is not editing it; focusing it selects all, Enter sends the text (the
// back end completes an address or searches for the words) and leaves the field.
import { useRef, useState } from "react";
import type { BrowserController, BrowserState } from "./controller";

export function AddressBar({ browser, state }: { browser: BrowserController; state: BrowserState }) {
  const field = useRef<HTMLInputElement>(null);
  // A click that focuses the field would put the caret where it lands, undoing the
  // select-all of focusing; its mouse-up is swallowed.
  const keepSelection = useRef(false);
  // The text being edited; null while the field shows the tab's address.
  const [editing, setEditing] = useState<string | null>(null);
  const tab = state.tabs.find((t) => t.id === state.selected);
  const none = tab === undefined;
  const text = editing ?? tab?.url ?? "";
  return (
    <form
      className="bv-web__address"
      onSubmit={(event) => {
        event.preventDefault();
        if (none) return;
        void browser.go(text);
        field.current?.blur();
        setEditing(null);
      }}
    >
      <button
        type="button"
        className="bv-tabbed__tool"
        title="Back"
        aria-label="Back"
        disabled={none}
        onClick={() => void browser.back()}
      >
        <span aria-hidden="true">←</span>
      </button>
      <button
        type="button"
        className="bv-tabbed__tool"
        title="Forward"
        aria-label="Forward"
        disabled={none}
        onClick={() => void browser.forward()}
      >
        <span aria-hidden="true">→</span>
      </button>
      <button
        type="button"
        className="bv-tabbed__tool"
        title="Reload"
        aria-label="Reload"
        disabled={none}
        onClick={() => void browser.reload()}
      >
        <span aria-hidden="true">↻</span>
      </button>
      <input
        ref={field}
        className="bv-web__field"
        aria-label="Address"
        placeholder="Search or type a web address"
        spellCheck={false}
        autoComplete="off"
        disabled={none}
        value={text}
        onFocus={(event) => {
          setEditing(event.currentTarget.value);
          event.currentTarget.select();
        }}
        onMouseDown={(event) => {
          keepSelection.current = document.activeElement !== event.currentTarget;
        }}
        onMouseUp={(event) => {
          if (!keepSelection.current) return;
          keepSelection.current = false;
          event.preventDefault();
        }}
        onChange={(event) => setEditing(event.currentTarget.value)}
        onBlur={() => setEditing(null)}
      />
      <button
        type="button"
        className="bv-tabbed__tool"
        title="Open this page in your browser (visible in screen sharing)"
        aria-label="Open in your browser"
        disabled={none}
        onClick={() => void browser.openOutside()}
      >
        <span aria-hidden="true">↗</span>
      </button>
    </form>
  );
}

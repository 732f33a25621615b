// The Keyboard Shortcuts page: every action with its key, a switch to enable it and a
// "Change" row that captures a new key; "Reset" puts back the default keys. The state and
// the commands live in ShortcutsPageController.
import * as Switch from "@radix-ui/react-switch";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useEvent, useShell } from "../shell/ShellContext";
import { DialogFrame } from "../settings/DialogFrame";
import { PageFrame } from "../settings/PageFrame";
import type { Capture } from "./capture";
import type { ShortcutAction } from "./config";
import { displayKey, listedActions, moveWindowId, storageKey } from "./config";
import { shortcutLog } from ".";
import { ShortcutsPageController } from "./page-controller";
import { updatedEvent } from "./sync";
import "./shortcuts.css";

export default function ShortcutsPage() {
  const shell = useShell();
  const [controller] = useState(
    () =>
      new ShortcutsPageController({
        invoke: (cmd, args) => shell.invoke(cmd, args),
        emit: (event, payload) => shell.bridge.emit(event, payload),
        store: shell.store,
        macos: shell.platform === "macos",
        log: (line, detail) => shortcutLog(shell, line, detail),
      }),
  );
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.state(),
  );
  const [resetOpen, setResetOpen] = useState(false);
  useEvent(updatedEvent, () => controller.reload());
  useEffect(() => shell.store.onKeyChange(storageKey, () => controller.reload()), [controller, shell.store]);

  // While a key is being captured, every key press and release in the window is ours.
  const capturing = state.capture !== undefined;
  useEffect(() => {
    if (!capturing) return;
    const swallow = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.type === "keydown") controller.press(event);
    };
    window.addEventListener("keydown", swallow, true);
    window.addEventListener("keyup", swallow, true);
    return () => {
      window.removeEventListener("keydown", swallow, true);
      window.removeEventListener("keyup", swallow, true);
    };
  }, [capturing, controller]);

  const { config, applying, messages } = state;
  return (
    <PageFrame
      title="Keyboard Shortcuts"
      description="Manage your keyboard shortcuts"
      aside={
        <button type="button" className="bv-button" disabled={applying} onClick={() => setResetOpen(true)}>
          Reset
        </button>
      }
    >
      <div data-walkthrough="shortcuts-header" className="bv-visually-hidden" />
      {!capturing && <Messages messages={messages} />}
      <section className="bv-card bv-keys" data-walkthrough="shortcuts-content" aria-label="Shortcuts">
        <ul className="bv-keys__list">
          {listedActions(config).map((action) => {
            const binding = config.bindings[action.id];
            const key = binding?.key ?? action.defaultKey;
            const open = state.capture?.id === action.id;
            return (
              <li key={action.id} className="bv-keys__item">
                <div className="bv-keys__row">
                  <div className="bv-keys__main">
                    <p className="bv-keys__name">{action.name}</p>
                    <p className="bv-keys__description">{action.description}</p>
                  </div>
                  <kbd className="bv-keys__key">{displayKey(action.id, key)}</kbd>
                  <button
                    type="button"
                    className="bv-button"
                    title="Change this shortcut"
                    aria-label={`Change the shortcut of ${action.name}`}
                    disabled={applying || capturing}
                    onClick={() => controller.startCapture(action.id)}
                  >
                    Change
                  </button>
                  <Switch.Root
                    className="bv-switch"
                    checked={binding?.enabled ?? true}
                    disabled={applying || capturing}
                    aria-label={`Enable ${action.name}`}
                    onCheckedChange={(enabled) => void controller.setEnabled(action.id, enabled)}
                  >
                    <Switch.Thumb className="bv-switch__thumb" />
                  </Switch.Root>
                </div>
                {open && state.capture !== undefined && (
                  <CaptureRow
                    action={action}
                    capture={state.capture}
                    messages={messages}
                    applying={applying}
                    onSave={() => void controller.saveCapture()}
                    onCancel={() => controller.cancelCapture()}
                  />
                )}
              </li>
            );
          })}
        </ul>
      </section>
      <DialogFrame
        open={resetOpen}
        onClose={() => setResetOpen(false)}
        title="Reset all shortcuts?"
        description="Every shortcut goes back to its default keys. This cannot be undone."
        role="alertdialog"
      >
        <div className="bv-dialog__buttons">
          <button type="button" className="bv-button" onClick={() => setResetOpen(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="bv-button bv-button--primary"
            disabled={applying}
            onClick={() => {
              setResetOpen(false);
              void controller.reset();
            }}
          >
            Reset
          </button>
        </div>
      </DialogFrame>
    </PageFrame>
  );
}

// Refusals and failures, shown where the user is looking: in the open capture row, else at
// the top of the list.
function Messages(props: { messages: string[] }) {
  if (props.messages.length === 0) return null;
  return (
    <ul className="bv-keys__messages" role="alert">
      {props.messages.map((message) => (
        <li key={message}>{message}</li>
      ))}
    </ul>
  );
}

function CaptureRow(props: {
  action: ShortcutAction;
  capture: Capture;
  messages: string[];
  applying: boolean;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { capture } = props;
  const move = props.action.id === moveWindowId;
  const shown = capture.parts.map((p) => p[0]!.toUpperCase() + p.slice(1)).join(" + ");
  let hint = move
    ? "Press modifier keys (e.g., Cmd+Shift). Arrow keys work automatically."
    : "Press a key combination now (e.g., Cmd+Shift+K)";
  if (capture.complete) hint = "Shortcut captured. Click Save to use it.";
  // The row opens below the action, which may be at the bottom of the window.
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => row.current?.scrollIntoView?.({ block: "nearest" }), []);
  return (
    <div ref={row} className="bv-keys__capture" role="group" aria-label={`New shortcut for ${props.action.name}`}>
      <p className="bv-keys__combo" aria-live="polite">
        {shown === "" ? "Waiting for keys..." : shown}
      </p>
      <p className="bv-keys__hint">{hint}</p>
      {capture.message !== undefined && <p className="bv-keys__problem">{capture.message}</p>}
      <Messages messages={props.messages} />
      <div className="bv-keys__buttons">
        <button type="button" className="bv-button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="bv-button bv-button--primary" disabled={props.applying} onClick={props.onSave}>
          Save
        </button>
      </div>
    </div>
  );
}

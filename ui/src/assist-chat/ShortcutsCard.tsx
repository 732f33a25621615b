// The empty chat's card of quick-action shortcuts with their key caps (or "Disabled"),
// following changes of the shortcut configuration from the back end, from other windows
// and when the window regains focus.
import { useEffect, useState } from "react";
import { useEvent, useShell } from "../shell/ShellContext";
import { storageKey as shortcutsKey } from "../shortcuts/config";
import { disabledText, keyCaps, readShortcutConfig, shownKey } from "./key-caps";
import { quickActions } from "./quick-actions";
import { shortcutsUpdatedEvent } from "./window-chat";

function useShortcutConfig() {
  const shell = useShell();
  const read = () => readShortcutConfig(shell.store.get(shortcutsKey));
  const [config, setConfig] = useState(read);
  useEvent(shortcutsUpdatedEvent, () => setConfig(read()));
  useEffect(() => {
    const again = () => setConfig(readShortcutConfig(shell.store.get(shortcutsKey)));
    window.addEventListener("storage", again);
    window.addEventListener("focus", again);
    return () => {
      window.removeEventListener("storage", again);
      window.removeEventListener("focus", again);
    };
  }, [shell]);
  return config;
}

export function ShortcutsCard() {
  const shell = useShell();
  const config = useShortcutConfig();
  const macos = shell.platform === "macos";
  return (
    <section className="bv-chat__shortcuts" aria-labelledby="bv-chat-shortcuts-title">
      <h2 id="bv-chat-shortcuts-title" className="bv-chat__shortcuts-title">
        Shortcuts
      </h2>
      <p className="bv-chat__shortcuts-lead">Configure your quick-action hotkeys for live meeting assistance</p>
      <ul className="bv-chat__shortcut-list">
        {quickActions.map((action) => {
          const key = shownKey(config, action.id, action.fallbackKey);
          return (
            <li key={action.id} className="bv-chat__shortcut">
              <span className="bv-chat__shortcut-text">
                <span className="bv-chat__shortcut-name">{action.shortcutTitle}</span>
                <span className="bv-chat__shortcut-description">{action.shortcutDescription}</span>
              </span>
              <span className="bv-chat__keys">
                {key === disabledText ? (
                  <span className="bv-chat__disabled">{disabledText}</span>
                ) : (
                  keyCaps(key, macos).map((cap, i) => <kbd key={i}>{cap}</kbd>)
                )}
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

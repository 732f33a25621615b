// The assist panel's Lumivar tab: a strip of sections with the "Send" button, and the
// section shown. A terminal opened from the file browser, a send and a sign-in bring the
// terminal section forward (also when asked for while the tab was closed). While the tab is
// shown the agents' statuses are kept fresh enough for setup. The browser's page is
// a native view drawn over the panel, so leaving the browser section first hides the page
// and only then shows the next section.
import { useEffect, useId, useState, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import { SendButton } from "./agents/SendButton";
import { windowAgents } from "./agents/window-agents";
import { BrowserSection } from "./browser/BrowserSection";
import { windowBrowser } from "./browser/window-browser";
import { FilesScreen } from "./files/FilesScreen";
import { TerminalSection } from "./terminal/TerminalSection";
import { windowTerminal } from "./terminal/window-terminal";
import "./lumivar.css";

export type LumivarSection = "terminal" | "files" | "browser";

const sections: { id: LumivarSection; label: string }[] = [
  { id: "terminal", label: "Terminal" },
  { id: "files", label: "Files" },
  { id: "browser", label: "Browser" },
];

export function LumivarPanel() {
  const shell = useShell();
  const terminal = windowTerminal(shell);
  const agents = windowAgents(shell);
  const [section, setSection] = useState<LumivarSection>(() => (terminal.revealPending() ? "terminal" : "files"));
  // A switch away from the browser waiting for its page to be hidden.
  const [leaving, setLeaving] = useState<LumivarSection | null>(null);
  const ids = useId();
  const browser = windowBrowser(shell);
  useEffect(() => agents.panelShown(), [agents]);
  const reveal = useSyncExternalStore(
    (listener) => terminal.subscribe(listener),
    () => terminal.state().reveal,
  );
  const choose = (next: LumivarSection) => {
    if (leaving !== null) {
      if (next !== "browser") setLeaving(next);
      return;
    }
    if (section === "browser" && next !== "browser") setLeaving(next);
    else setSection(next);
  };
  useEffect(() => terminal.revealSeen(), [terminal, reveal]);
  const [revealed, setRevealed] = useState(reveal);
  if (revealed !== reveal) {
    setRevealed(reveal);
    choose("terminal");
  }
  useEffect(() => {
    if (leaving === null) return;
    let current = true;
    void browser.conceal().then(() => {
      if (!current) return;
      setSection(leaving);
      setLeaving(null);
    });
    return () => {
      current = false;
    };
  }, [leaving, browser]);
  return (
    <div className="bv-lumivar">
      <div className="bv-lumivar__sections" role="tablist" aria-label="Lumivar sections">
        {sections.map((s) => (
          <button
            key={s.id}
            type="button"
            role="tab"
            id={`${ids}-${s.id}`}
            className="bv-lumivar__section"
            aria-selected={section === s.id}
            aria-controls={`${ids}-panel`}
            onClick={() => choose(s.id)}
          >
            {s.label}
          </button>
        ))}
        <SendButton />
      </div>
      <div className="bv-lumivar__body" role="tabpanel" id={`${ids}-panel`} aria-labelledby={`${ids}-${section}`}>
        {section === "terminal" && <TerminalSection />}
        {section === "files" && <FilesScreen />}
        {section === "browser" && <BrowserSection />}
      </div>
    </div>
  );
}

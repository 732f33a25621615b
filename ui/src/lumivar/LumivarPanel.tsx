// The assist panel's Lumivar tab: a strip of sections and the section shown. The in-app
// browser joins the strip when its back end exists. A terminal opened from the file
// browser brings the terminal section forward.
import { useId, useState, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import { FilesScreen } from "./files/FilesScreen";
import { TerminalSection } from "./terminal/TerminalSection";
import { windowTerminal } from "./terminal/window-terminal";
import "./lumivar.css";

export type LumivarSection = "terminal" | "files" | "browser";

const sections: { id: LumivarSection; label: string }[] = [
  { id: "terminal", label: "Terminal" },
  { id: "files", label: "Files" },
];

export function LumivarPanel() {
  const [section, setSection] = useState<LumivarSection>("files");
  const ids = useId();
  const terminal = windowTerminal(useShell());
  const reveal = useSyncExternalStore(
    (listener) => terminal.subscribe(listener),
    () => terminal.state().reveal,
  );
  const [revealed, setRevealed] = useState(reveal);
  if (revealed !== reveal) {
    setRevealed(reveal);
    setSection("terminal");
  }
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
            onClick={() => setSection(s.id)}
          >
            {s.label}
          </button>
        ))}
      </div>
      <div className="bv-lumivar__body" role="tabpanel" id={`${ids}-panel`} aria-labelledby={`${ids}-${section}`}>
        {section === "terminal" && <TerminalSection />}
        {section === "files" && <FilesScreen />}
      </div>
    </div>
  );
}

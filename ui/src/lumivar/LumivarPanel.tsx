// The assist panel's Lumivar tab: a strip of sections and the section shown. The agent
// terminals and the in-app browser join the strip when their back ends exist; the file
// browser is the one section for now.
import { useId, useState } from "react";
import { FilesScreen } from "./files/FilesScreen";
import "./lumivar.css";

export type LumivarSection = "terminal" | "files" | "browser";

const sections: { id: LumivarSection; label: string }[] = [{ id: "files", label: "Files" }];

export function LumivarPanel() {
  const [section, setSection] = useState<LumivarSection>("files");
  const ids = useId();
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
        {section === "files" && <FilesScreen />}
      </div>
    </div>
  );
}

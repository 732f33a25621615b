// The notes template under the knowledge sources: its sections in order (dragged by their
// handles onto another row to move), each with a title, instructions and an on/off switch;
// a button that clears the list and one that adds a section, up to five.
import { useState } from "react";
import { TrashIcon } from "../hub/icons";
import { useShell } from "../shell/ShellContext";
import { ActiveSwitch } from "./ActiveSwitch";
import { GripIcon, PlusIcon } from "./icons";
import type { NoteSection } from "./note-sections";
import { maxNoteSections, moveNoteSection, newNoteSection } from "./note-sections";

export function NotesTemplate(props: { sections: NoteSection[]; onChange: (sections: NoteSection[]) => void }) {
  const { toaster } = useShell();
  const [dragged, setDragged] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  const full = props.sections.length >= maxNoteSections;

  const change = (index: number, fields: Partial<NoteSection>) =>
    props.onChange(props.sections.map((s, i) => (i === index ? { ...s, ...fields } : s)));
  const add = () => {
    if (full) {
      void toaster.showError("Section limit reached", `A notes template can have up to ${maxNoteSections} sections.`);
      return;
    }
    props.onChange([...props.sections, newNoteSection(Date.now(), Math.random)]);
  };
  const drop = (index: number) => {
    const from = dragged;
    setDragged(null);
    setOver(null);
    if (from !== null) props.onChange(moveNoteSection(props.sections, from, index));
  };

  return (
    <section className="bv-mm-section" aria-labelledby="bv-mm-notes-title">
      <div className="bv-mm-section__head">
        <h3 className="bv-mm-section__title" id="bv-mm-notes-title">
          Notes Template
        </h3>
        <button
          type="button"
          className="bv-mm-icon-button"
          aria-label="Clear notes template"
          title="Clear notes template"
          onClick={() => props.onChange([])}
        >
          <TrashIcon />
        </button>
      </div>
      <ol className="bv-mm-notes">
        {props.sections.map((section, index) => (
          <li
            key={section.id}
            className="bv-mm-notes__row"
            data-drop-target={over === index && dragged !== index ? "" : undefined}
            onDragOver={(e) => {
              if (dragged === null) return;
              e.preventDefault();
              setOver(index);
            }}
            onDragLeave={() => setOver((o) => (o === index ? null : o))}
            onDrop={(e) => {
              e.preventDefault();
              drop(index);
            }}
          >
            <span
              className="bv-mm-notes__handle"
              draggable
              role="img"
              aria-label="Drag to reorder"
              title="Drag to reorder"
              onDragStart={(e) => {
                setDragged(index);
                e.dataTransfer?.setData("text/plain", section.id);
              }}
              onDragEnd={() => {
                setDragged(null);
                setOver(null);
              }}
            >
              <GripIcon />
            </span>
            <div className="bv-mm-notes__fields">
              <input
                className="bv-mm-input"
                placeholder="Section Title"
                aria-label="Section Title"
                value={section.title}
                onChange={(e) => change(index, { title: e.target.value })}
              />
              <input
                className="bv-mm-input bv-mm-input--quiet"
                placeholder="Instructions for BrisVale"
                aria-label="Instructions for BrisVale"
                value={section.description}
                onChange={(e) => change(index, { description: e.target.value })}
              />
            </div>
            <ActiveSwitch
              checked={section.enabled}
              label={section.title.trim() || "Section Title"}
              onChange={(enabled) => change(index, { enabled })}
            />
          </li>
        ))}
      </ol>
      <button
        type="button"
        className="bv-button bv-mm-notes__add"
        title={full ? `Maximum ${maxNoteSections} sections reached` : undefined}
        onClick={add}
      >
        {!full && <PlusIcon />}
        {full ? `Maximum ${maxNoteSections} sections` : "Add Section"}
      </button>
    </section>
  );
}

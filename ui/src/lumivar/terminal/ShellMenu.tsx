// "Choose a shell": a menu of the shells offered for new tabs, read when it first opens.
import { useEffect } from "react";
import { useDropDown } from "../use-drop-down";
import type { TerminalController, TerminalState } from "./controller";

export function ShellMenu({ terminal, state }: { terminal: TerminalController; state: TerminalState }) {
  const { open, setOpen, box, onKeyDown } = useDropDown();
  useEffect(() => {
    if (open) void terminal.loadShells();
  }, [open, terminal]);
  useEffect(() => {
    if (open) box.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [open, state.shells, box]);
  return (
    <div ref={box} className="bv-term__shells" onKeyDown={onKeyDown}>
      <button
        type="button"
        className="bv-tabbed__tool"
        title="Choose a shell"
        aria-label="Choose a shell"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span aria-hidden="true">⌄</span>
      </button>
      {open && (
        <div className="bv-term__menu" role="menu" aria-label="New shell">
          <div className="bv-term__menu-heading" aria-hidden="true">
            New shell
          </div>
          {(state.shells ?? []).map((shell) => (
            <button
              key={shell.id}
              type="button"
              role="menuitem"
              className="bv-term__menu-item"
              onClick={() => {
                setOpen(false);
                void terminal.create({ shell: shell.id });
              }}
            >
              {shell.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

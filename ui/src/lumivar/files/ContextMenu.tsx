// The context menu, placed by the controller inside the list; a press anywhere else
// closes it.
import { useEffect, useRef } from "react";
import type { FilesController, FilesState } from "./controller";
import { searchShown } from "./controller";
import { menuItems } from "./menu";

export function ContextMenu({ files, state }: { files: FilesController; state: FilesState }) {
  const menu = state.menu;
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    const close = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || !box.current?.contains(event.target)) files.closeMenu();
    };
    document.addEventListener("mousedown", close, true);
    return () => document.removeEventListener("mousedown", close, true);
  }, [files]);
  if (menu === null) return null;
  const items = menuItems({
    targets: menu.targets,
    folderTarget: menu.folderTarget,
    clipboardHasPaths: state.clipboardHasPaths,
    searching: searchShown(state),
    atHome: state.location.kind === "home",
    terminals: files.canOpenTerminal,
  });
  return (
    <div
      ref={box}
      className="bv-files__menu"
      role="menu"
      style={{ left: menu.x, top: menu.y }}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      {items.map((item) => (
        <button
          key={item.action}
          type="button"
          role="menuitem"
          className={item.danger === true ? "bv-files__menu-item bv-files__menu-item--danger" : "bv-files__menu-item"}
          disabled={!item.enabled}
          onClick={() => files.runMenu(item.action)}
        >
          <span>{item.label}</span>
          {item.shortcut !== undefined && <kbd>{item.shortcut}</kbd>}
        </button>
      ))}
    </div>
  );
}

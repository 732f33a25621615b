// The composer's mode selector: the active mode's name opens a list with a search box,
// pinned and recently used modes and all modes; arrow keys move the highlight (wrapping),
// Enter chooses, each row can be pinned, and the footer opens the modes manager in the
// summary window, or, where the selector sits beside the manager, calls back to open it.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { useShell, useStoredValue } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import { ChevronIcon, PinIcon } from "./icons";
import {
  modeOptions,
  modeSections,
  movedHighlight,
  pinsKey,
  readIdList,
  recentsKey,
  togglePin,
  withRecent,
  type ModeOption,
} from "./modes";

export const manageModesFlag = "open-modes-on-mount";
export const newModeFlag = "open-new-mode-on-mount";

export interface ModeSelectorProps {
  // Called instead of asking the summary window for the modes manager (the footer's
  // "Manage modes" and "Add new Mode"), after the list closes.
  onManageModes?: () => void;
  onAddMode?: () => void;
  // A page event (a window CustomEvent) that opens the list.
  openEvent?: string;
  // Walkthrough anchors (data-tour) of the selector and of its "Manage modes" link.
  tourAnchors?: { selector: string; manage: string };
}

export function ModeSelector(props: ModeSelectorProps = {}) {
  const shell = useShell();
  const { selectedMeetingMode, setSelectedMeetingMode, customModes } = useAppState();
  const [storedPins, setPins] = useStoredValue(pinsKey);
  const [storedRecents, setRecents] = useStoredValue(recentsKey);
  const pins = useMemo(() => readIdList(storedPins), [storedPins]);
  const recents = useMemo(() => readIdList(storedRecents), [storedRecents]);
  const options = useMemo(() => modeOptions(customModes), [customModes]);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(-1);
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const listId = useId();

  const sections = useMemo(() => modeSections(options, pins, recents, query), [options, pins, recents, query]);
  const rows = sections.flatMap((section) => section.options);
  // The row index each section starts at, for the highlight.
  const starts = sections.map((_, i) => sections.slice(0, i).reduce((n, s) => n + s.options.length, 0));
  const active = options.find((o) => o.id === selectedMeetingMode) ?? options[0];

  const { openEvent } = props;
  useEffect(() => {
    if (openEvent === undefined) return;
    const show = () => setOpen(true);
    window.addEventListener(openEvent, show);
    return () => window.removeEventListener(openEvent, show);
  }, [openEvent]);

  useEffect(() => {
    if (!open) return;
    search.current?.focus();
    const outside = (event: PointerEvent) => {
      if (root.current !== null && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
  }, [open]);

  const close = () => {
    setOpen(false);
    setQuery("");
    setHighlight(-1);
  };
  const choose = (option: ModeOption) => {
    setSelectedMeetingMode(option.id);
    setRecents(JSON.stringify(withRecent(recents, option.id)));
    close();
  };
  const openManager = (flag: string, event: string, callback: (() => void) | undefined) => {
    if (callback !== undefined) {
      close();
      callback();
      return;
    }
    shell.store.set(flag, "1");
    shell.bridge.emit(event, null).catch((e: unknown) => console.warn(`[Modes] ${event} was not sent`, e));
    shell
      .invoke("open_summary_window", { force: true })
      .catch((e: unknown) => console.warn("[Modes] the summary window did not open", e));
    close();
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((index) => movedHighlight(index, event.key === "ArrowDown" ? 1 : -1, rows.length));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const row = rows[highlight];
      if (row !== undefined) choose(row);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  };

  return (
    <div className="bv-modes" ref={root} data-tour={props.tourAnchors?.selector}>
      <button
        type="button"
        className="bv-chat__tool bv-modes__trigger"
        aria-haspopup="true"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={`Mode: ${active?.name ?? "General"}`}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span className="bv-modes__name">{active?.name ?? "General"}</span>
        <ChevronIcon />
      </button>
      {open && (
        <div className="bv-modes__popover" id={listId} data-assist-hit="" onKeyDown={onKeyDown}>
          <input
            ref={search}
            className="bv-modes__search"
            type="search"
            placeholder="Search modes…"
            aria-label="Search modes…"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(-1);
            }}
          />
          <div className="bv-modes__list">
            {sections.map((section, sectionIndex) => (
              <div key={section.title} className="bv-modes__section" role="group" aria-label={section.title}>
                <p className="bv-modes__heading" aria-hidden="true">
                  {section.title}
                </p>
                <ul>
                  {section.options.map((option, i) => {
                    const pinned = pins.includes(option.id);
                    const highlighted = (starts[sectionIndex] ?? 0) + i === highlight;
                    return (
                      <li
                        key={option.id}
                        className="bv-modes__row"
                        data-highlighted={highlighted ? "" : undefined}
                        data-active={option.id === active?.id ? "" : undefined}
                      >
                        <button
                          type="button"
                          className="bv-modes__choose"
                          aria-current={option.id === active?.id ? "true" : undefined}
                          onClick={() => choose(option)}
                        >
                          {option.name}
                        </button>
                        <button
                          type="button"
                          className="bv-modes__pin"
                          aria-label={`${pinned ? "Unpin" : "Pin to top"}: ${option.name}`}
                          title={pinned ? "Unpin" : "Pin to top"}
                          aria-pressed={pinned}
                          onClick={() => setPins(JSON.stringify(togglePin(pins, option.id)))}
                        >
                          <PinIcon />
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </div>
            ))}
          </div>
          <div className="bv-modes__footer">
            <button
              type="button"
              className="bv-link"
              data-tour={props.tourAnchors?.manage}
              onClick={() => openManager(manageModesFlag, "open-modes-manager", props.onManageModes)}
            >
              Manage modes
            </button>
            <button
              type="button"
              className="bv-link"
              onClick={() => openManager(newModeFlag, "open-new-mode", props.onAddMode)}
            >
              Add new Mode
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

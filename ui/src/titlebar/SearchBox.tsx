// "Search everything": the box in the middle of the title bar. Focusing it (or Cmd+K /
// Ctrl+K) opens the dropdown and loads the meetings list once; typing searches the
// meetings once it pauses. Escape or a click outside closes the dropdown. Enter, or the
// "Ask Me" button shown while the box has text, asks the question in the answer panel.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { AskPanel, useAskMe } from "../ask-me";
import { useShell } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import type { MeetingRow } from "./meeting-search";
import { meetingPath, readRows } from "./meeting-search";
import type { MeetingSearch, SearchView } from "./search-controller";
import { createMeetingSearch } from "./search-controller";
import { SearchDropdown } from "./SearchDropdown";

export const placeholder = "Search meetings, transcripts, action items…";
export const maxQueryChars = 6000;

function useMeetingSearch(meetingLive: boolean): [SearchView, MeetingSearch] {
  const { invoke } = useShell();
  const [view, setView] = useState<SearchView>({ searching: false, answer: null });
  const [search] = useState(() =>
    createMeetingSearch({
      invoke,
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      onChange: setView,
    }),
  );
  useEffect(() => search.setMeetingLive(meetingLive), [search, meetingLive]);
  useEffect(() => () => search.dispose(), [search]);
  return [view, search];
}

export function SearchBox(props: { userName: string | undefined; navigate: (to: string) => void }) {
  const { invoke } = useShell();
  const { isMeetingInProgress } = useAppState();
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [rows, setRows] = useState<MeetingRow[]>([]);
  const listState = useRef<"idle" | "loading" | "loaded">("idle");
  const [view, search] = useMeetingSearch(isMeetingInProgress);
  const input = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const dropId = useId();
  const [askView, askMe] = useAskMe();
  const closeAnswer = useCallback(() => askMe.close(), [askMe]);

  const loadList = () => {
    if (listState.current !== "idle") return;
    listState.current = "loading";
    invoke<unknown>("db_get_conversation_summaries").then(
      (answer) => {
        listState.current = "loaded";
        setRows(readRows(answer));
      },
      (error: unknown) => {
        // The next focus tries again.
        listState.current = "idle";
        console.warn("[Search] db_get_conversation_summaries failed:", error);
      },
    );
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        input.current?.focus();
        input.current?.select();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !box.current?.contains(event.target)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);

  const pick = (path: string) => {
    setOpen(false);
    input.current?.blur();
    props.navigate(path);
  };

  const ask = () => {
    if (text.trim() === "") return;
    setOpen(false);
    askMe.ask(text);
  };

  return (
    <div
      className="bv-tb-search"
      ref={box}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || !open) return;
        event.stopPropagation();
        setOpen(false);
        input.current?.blur();
      }}
    >
      <svg className="bv-tb-search__icon" width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
        <circle cx="7" cy="7" r="5" fill="none" stroke="currentColor" strokeWidth="1.6" />
        <path d="M11 11l3.5 3.5" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
      </svg>
      <input
        ref={input}
        className="bv-tb-search__input"
        type="text"
        value={text}
        maxLength={maxQueryChars}
        placeholder={placeholder}
        role="combobox"
        aria-autocomplete="list"
        aria-label="Search everything"
        aria-expanded={open}
        aria-controls={open ? dropId : undefined}
        autoComplete="off"
        spellCheck={false}
        onFocus={() => {
          setOpen(true);
          loadList();
        }}
        onChange={(event) => {
          const next = event.target.value.slice(0, maxQueryChars);
          setText(next);
          setOpen(true);
          search.setQuery(next);
        }}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
          event.preventDefault();
          ask();
        }}
      />
      {text.trim() !== "" && (
        <button type="button" className="bv-tb-search__ask" onClick={ask}>
          Ask Me
        </button>
      )}
      {open && (
        <SearchDropdown
          id={dropId}
          query={text.trim()}
          rows={rows}
          view={view}
          userName={props.userName}
          onPick={pick}
        />
      )}
      {askView.open && (
        <AskPanel
          view={askView}
          onClose={closeAnswer}
          onToggleExpanded={askMe.toggleExpanded}
          onOpenMeeting={(id) => {
            askMe.close();
            props.navigate(meetingPath(id));
          }}
          keepOpenWithin={box}
        />
      )}
    </div>
  );
}

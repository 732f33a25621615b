// The "Recent meetings" column: the search box, the count line, "Recover…", the grouped
// list with its row actions, and the empty states.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useShell } from "../shell/ShellContext";
import { summarizeSavedMeeting } from "../summary/saved-meeting";
import { downloadWithToasts } from "./conversation-download";
import { DeleteConversationDialog } from "./DeleteConversationDialog";
import { NoMatches, NoMeetingsYet } from "./EmptyMeetings";
import { FileIcon, SearchIcon } from "./icons";
import { MeetingGroups } from "./MeetingGroups";
import type { HubState, MeetingRow } from "./meeting-rows";
import { countLine, filterRows } from "./meeting-rows";
import type { RowHandlers } from "./MeetingRowViews";
import type { MeetingRowsState } from "./meeting-rows-hook";
import { summaryViewPath } from "./notices";
import { recoverMeeting } from "./recover";

// A download stays disabled this long after it finished, so a double click saves one file.
export const downloadFreshMs = 1000;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function useDownloads() {
  const { invoke, toaster } = useShell();
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const done = (id: string) =>
    setBusy((b) => {
      const next = new Set(b);
      next.delete(id);
      return next;
    });
  const download = async (row: MeetingRow) => {
    if (busy.has(row.id)) return;
    setBusy((b) => new Set(b).add(row.id));
    const ok = await downloadWithToasts(toaster, invoke, { id: row.id, title: row.title });
    if (!ok) {
      done(row.id);
      return;
    }
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      done(row.id);
    }, downloadFreshMs);
    timers.current.add(timer);
  };
  return { isDownloading: (id: string) => busy.has(id), download };
}

function useRecover(reload: () => void) {
  const { invoke, toaster } = useShell();
  const [running, setRunning] = useState(false);
  const recover = async () => {
    setRunning(true);
    let saved = false;
    try {
      const recovered = await recoverMeeting(
        {
          invoke,
          now: () => Date.now(),
          random: Math.random,
          summarize: (id) => summarizeSavedMeeting(invoke, id),
        },
        () => {
          saved = true;
        },
      );
      if (recovered !== undefined) {
        void toaster.show("Meeting recovered", `${recovered.title} (${recovered.lines} lines) is back in your list.`, {
          variant: "success",
          duration: 6000,
        });
      }
    } catch (error) {
      console.warn("[Hub] recovering a meeting failed", error);
      void toaster.showError("Couldn't recover the meeting", errorText(error), { duration: 8000 });
    } finally {
      setRunning(false);
      if (saved) reload();
    }
  };
  return { running, recover };
}

export function RecentMeetings(props: {
  list: MeetingRowsState;
  state: HubState;
  startBusy: boolean;
  onStart: () => void;
}) {
  const navigate = useNavigate();
  const { rows, reload, remove } = props.list;
  const [query, setQuery] = useState("");
  const [deleting, setDeleting] = useState<string | null>(null);
  const downloads = useDownloads();
  const recovery = useRecover(reload);
  const shown = filterRows(rows, query);
  const searching = query.trim() !== "";

  const handlers: RowHandlers = {
    onOpen: (row) => void navigate(summaryViewPath(row.id)),
    onDownload: (row) => void downloads.download(row),
    onDelete: (row) => setDeleting(row.id),
    isDownloading: downloads.isDownloading,
  };

  let body;
  if (props.state === "loading") {
    body = (
      <div className="bv-hub-list__loading" aria-busy="true">
        <span />
        <span />
        <span />
      </div>
    );
  } else if (rows.length === 0 && !searching) {
    body = <NoMeetingsYet startBusy={props.startBusy} onStart={props.onStart} />;
  } else if (shown.length === 0) {
    body = <NoMatches query={query.trim()} total={rows.length} />;
  } else {
    body = <MeetingGroups rows={shown} query={query} handlers={handlers} />;
  }

  return (
    <section className="bv-hub-list" aria-labelledby="bv-hub-list-title">
      <div className="bv-hub-list__header">
        <div className="bv-hub-list__heading">
          <h2 id="bv-hub-list-title" className="bv-hub__section-title">
            Recent meetings
          </h2>
          <p className="bv-hub-list__count">{countLine(props.state, rows, query, shown.length)}</p>
        </div>
        <button
          type="button"
          className="bv-button bv-hub-list__recover"
          disabled={recovery.running}
          onClick={() => void recovery.recover()}
        >
          {recovery.running ? <span className="bv-spinner" aria-hidden="true" /> : <FileIcon />}
          {recovery.running ? "Recovering…" : "Recover…"}
        </button>
      </div>
      <label className="bv-hub-list__search">
        <SearchIcon />
        <input
          type="search"
          value={query}
          placeholder="Search meetings…"
          aria-label="Search meetings"
          onChange={(e) => setQuery(e.target.value)}
        />
      </label>
      {body}
      <DeleteConversationDialog conversationId={deleting} onClose={() => setDeleting(null)} onDeleted={remove} />
    </section>
  );
}

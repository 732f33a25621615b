// The meetings list of the hub as React state: loaded at mount (joining a load of this window
// that is still running), loaded again whenever the refresh key changes or reload() is
// called; a failed load shows an empty list. Only the newest load's answer is kept.
import { useCallback, useEffect, useRef, useState } from "react";
import { useShell } from "../shell/ShellContext";
import type { MeetingRow } from "./meeting-rows";
import { loadMeetingRows } from "./summaries-load";

export interface MeetingRowsState {
  rows: MeetingRow[];
  loaded: boolean;
  reload: () => void;
  remove: (id: string) => void;
}

export function useMeetingRows(refreshKey: number): MeetingRowsState {
  const { invoke } = useShell();
  const [rows, setRows] = useState<MeetingRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [reloads, setReloads] = useState(0);
  const latest = useRef(0);
  const first = useRef(true);

  useEffect(() => {
    const mine = ++latest.current;
    const join = first.current;
    first.current = false;
    void loadMeetingRows(invoke, () => performance.now(), join)
      .catch((error: unknown) => {
        console.warn("[Hub] db_get_conversation_summaries failed", error);
        return [];
      })
      .then((next) => {
        if (mine !== latest.current) return;
        setRows(next);
        setLoaded(true);
      });
  }, [invoke, refreshKey, reloads]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const remove = useCallback((id: string) => setRows((current) => current.filter((r) => r.id !== id)), []);
  return { rows, loaded, reload, remove };
}

// The meeting hub, the summary window's home page: the header with the start-meeting
// control, the first-run checklist, the live meeting strip, the day's calendar on the left
// and the recent meetings on the right; plus the notices the hub turns into toasts, and the
// mode selector with the modes manager it opens.
import { useEffect, useRef, useState } from "react";
import { windowLabel } from "../bridge";
import { CalendarPanel, connectCalendar } from "../calendar/CalendarPanel";
import { FirstRunChecklist, checklistDismissedKey } from "../hub/FirstRunChecklist";
import type { StartStatus } from "../hub/HubHeader";
import { HubHeader } from "../hub/HubHeader";
import { useHiddenBarHint } from "../hub/bar-hidden-hook";
import { HubNotices } from "../hub/HubNotices";
import { LiveMeetingStrip } from "../hub/LiveMeetingStrip";
import { useLiveMeeting } from "../hub/live-meeting-hook";
import { hubStateOf } from "../hub/meeting-rows";
import { useMeetingRows } from "../hub/meeting-rows-hook";
import { modeName } from "../hub/mode-name";
import { useProfileRefreshOnFocus } from "../hub/profile-refresh-hook";
import { RecentMeetings } from "../hub/RecentMeetings";
import "../hub/hub.css";
import { HubModeSelector } from "../modes-manager/HubModeSelector";
import { ModesManager } from "../modes-manager/ModesManager";
import { useModesManagerOpening } from "../modes-manager/use-modes-opening";
import { useShell, useStoredValue } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import { SummaryMounted } from "./SummaryMounted";

// A start stays pending until the meeting flag turns on, or this long.
export const pendingStartMs = 15_000;
// The hub reloads this long after a meeting ends, once its last lines are saved.
export const reloadAfterMeetingMs = 1200;

export default function SummaryHome() {
  const shell = useShell();
  const { isMeetingInProgress, showAssistBar, selectedMeetingMode, customModes } = useAppState();
  const [pending, setPending] = useState(false);
  const [refreshKey, setRefreshKey] = useState(0);
  const [calendarConnected, setCalendarConnected] = useState(false);
  const [dismissed, setDismissed] = useStoredValue(checklistDismissedKey);
  const list = useMeetingRows(refreshKey);
  const hubState = hubStateOf(list.loaded, list.rows.length);
  const live = useLiveMeeting();
  const barHint = useHiddenBarHint();
  const modes = useModesManagerOpening();
  useProfileRefreshOnFocus();

  // A pending start ends when the meeting begins, or after a while.
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setPending(false), isMeetingInProgress ? 0 : pendingStartMs);
    return () => clearTimeout(timer);
  }, [pending, isMeetingInProgress]);

  // Every panel reloads a moment after a meeting ends.
  const wasInMeeting = useRef(isMeetingInProgress);
  useEffect(() => {
    const ended = wasInMeeting.current && !isMeetingInProgress;
    wasInMeeting.current = isMeetingInProgress;
    if (!ended) return;
    const timer = setTimeout(() => setRefreshKey((k) => k + 1), reloadAfterMeetingMs);
    return () => clearTimeout(timer);
  }, [isMeetingInProgress]);

  const start = () => {
    setPending(true);
    showAssistBar().catch((e: unknown) => {
      console.warn("[Hub] showing the assist bar failed", e);
      setPending(false);
    });
  };
  const refresh = () => {
    setRefreshKey((k) => k + 1);
    void shell.toaster.show("Refreshed", "Upcoming meetings updated.");
  };
  const endMeeting = () => shell.bridge.emitTo(windowLabel("main"), "request-stop-capture");
  const connect = () => {
    connectCalendar(shell.invoke).catch((e: unknown) => console.warn("[Hub] connecting the calendar failed", e));
  };

  const status: StartStatus = isMeetingInProgress ? "meeting" : pending ? "pending" : "ready";
  const showChecklist = (hubState === "fresh" || hubState === "one") && dismissed !== "true";

  return (
    <div className="bv-hub">
      <HubNotices onMeetingRestored={() => setRefreshKey((k) => k + 1)} onSoftError={() => setPending(false)} />
      <HubHeader
        status={status}
        onStart={start}
        onRefresh={refresh}
        modeSelector={<HubModeSelector onManageModes={modes.openManager} onAddMode={modes.openNewMode} />}
      />
      {showChecklist && (
        <FirstRunChecklist
          calendarConnected={calendarConnected}
          hasMeeting={list.rows.length > 0}
          startBusy={status !== "ready"}
          onConnectCalendar={connect}
          onStartMeeting={start}
          onDismiss={() => setDismissed("true")}
        />
      )}
      <LiveMeetingStrip
        state={live}
        mode={modeName(selectedMeetingMode, customModes)}
        onEnd={endMeeting}
        barHint={barHint}
      />
      <div className="bv-hub__columns">
        <div className="bv-hub__calendar">
          <CalendarPanel refreshKey={refreshKey} hubState={hubState} onConnectedChange={setCalendarConnected} />
        </div>
        <RecentMeetings list={list} state={hubState} startBusy={status !== "ready"} onStart={start} />
      </div>
      <ModesManager open={modes.open} startWithNewMode={modes.startWithNewMode} onClose={modes.close} />
      <SummaryMounted />
    </div>
  );
}

// The meeting hub's calendar panel (its left column): the seven-day strip and the chosen
// day's meetings, or, without a connected calendar, the offer to connect one. It reloads
// whenever the hub's refresh key changes and tells the hub whether the calendar is
// connected.
import { useEffect, useRef, useState } from "react";
import { useShell, useStoredValue } from "../shell/ShellContext";
import { ConnectPitch } from "./ConnectPitch";
import { calendarLaterKey, connectCalendar } from "./connect";
import { CreateEventDialog } from "./CreateEventDialog";
import { DayAgenda } from "./DayAgenda";
import type { HubState } from "./day-plan";
import { eventsOn, panelHeading, weekStrip } from "./day-plan";
import { useCalendar } from "./useCalendar";
import { useJoin } from "./useJoin";
import { useNow } from "./useNow";
import { WeekStrip } from "./WeekStrip";
import "./calendar.css";

export { connectCalendar } from "./connect";

// Often enough for "Up next" and the NOW line to follow the clock.
const clockTickMs = 30_000;

export function CalendarPanel(props: {
  refreshKey: number;
  hubState: HubState;
  onConnectedChange: (connected: boolean) => void;
}) {
  const { refreshKey, hubState, onConnectedChange } = props;
  const shell = useShell();
  const calendar = useCalendar();
  const join = useJoin();
  const now = useNow(clockTickMs);
  const [later, setLater] = useStoredValue(calendarLaterKey);
  const [selected, setSelected] = useState(0);
  const [connecting, setConnecting] = useState(false);
  const [creating, setCreating] = useState(false);

  const { refetch, status } = calendar;
  const shownKey = useRef(refreshKey);
  useEffect(() => {
    if (refreshKey === shownKey.current) return;
    shownKey.current = refreshKey;
    void refetch();
  }, [refreshKey, refetch]);

  const needsConnect = calendar.requiresSignIn || calendar.requiresCalendarReconnect;
  const settled = !calendar.isTauri || status === "success" || status === "error";
  const connected = calendar.isTauri && (status === "success" || (status === "error" && !needsConnect));
  const reported = useRef<boolean | undefined>(undefined);
  const report = useRef(onConnectedChange);
  useEffect(() => {
    report.current = onConnectedChange;
  });
  useEffect(() => {
    if (!settled || reported.current === connected) return;
    reported.current = connected;
    report.current(connected);
  }, [settled, connected]);

  const loaded = status === "success";
  const days = weekStrip(loaded ? calendar.events : [], now);
  const weekCount = days.reduce((sum, day) => sum + day.count, 0);
  const heading = panelHeading(hubState, weekCount);
  const day = days[selected]?.day ?? now.startOf("day");

  const connect = async () => {
    setConnecting(true);
    try {
      await connectCalendar(shell.invoke);
    } finally {
      setConnecting(false);
    }
  };

  let body;
  if (needsConnect) {
    body = (
      <ConnectPitch
        later={later === "true"}
        reconnect={!calendar.requiresSignIn}
        connecting={connecting}
        onConnect={() => void connect()}
        onLater={() => setLater("true")}
      />
    );
  } else if (!calendar.isTauri) {
    body = <p className="bv-cal-note">Calendar is available in the desktop app after signing in with Google.</p>;
  } else if (status === "error") {
    body = (
      <p className="bv-cal-note bv-cal-note--error" role="alert">
        {calendar.error}
      </p>
    );
  } else if (!loaded) {
    body = (
      <p className="bv-cal-note" role="status">
        Loading meetings…
      </p>
    );
  } else {
    body = (
      <DayAgenda
        day={day}
        dayEvents={eventsOn(calendar.events, day)}
        now={now}
        actions={calendar}
        onJoin={(event) => void join(event)}
        onCreate={() => setCreating(true)}
      />
    );
  }

  return (
    <section className="bv-cal-panel" aria-labelledby="bv-cal-panel-title">
      <header className="bv-cal-panel__header">
        <h2 id="bv-cal-panel-title" className="bv-cal-panel__title">
          {heading.title}
        </h2>
        {heading.count !== undefined && <span className="bv-cal-panel__count">{heading.count}</span>}
      </header>
      <WeekStrip days={days} selected={selected} showCounts={loaded} onSelect={setSelected} />
      {body}
      {creating && <CreateEventDialog onClose={() => setCreating(false)} onCreated={() => void refetch()} />}
    </section>
  );
}

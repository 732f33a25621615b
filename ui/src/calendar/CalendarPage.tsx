// The "Calendar" settings page: the meetings of the next two months from Google Calendar
// with three totals, grouped by day, each with "Join Meeting" and the actions menu; the
// "Create Event" dialog; and the offer to connect the calendar when it needs it.
import { useState } from "react";
import { PageFrame } from "../settings/PageFrame";
import { useShell } from "../shell/ShellContext";
import { clearCalendarLater, pageConnectError, runCalendarConnection } from "./connect";
import { CreateEventDialog } from "./CreateEventDialog";
import type { CalendarEvent } from "./events";
import { meetingLink } from "./events";
import type { EventActions } from "./EventMenu";
import { EventMenu } from "./EventMenu";
import { dayGroups, pageFigures, pageTimeRange, startsInText } from "./page-figures";
import { PlusIcon, VideoIcon } from "./icons";
import { useCalendar } from "./useCalendar";
import { useJoin } from "./useJoin";
import { useNow } from "./useNow";
import { windowCalendar } from "./window-calendar";
import "./calendar.css";

const clockTickMs = 30_000;

function EventRow(props: {
  event: CalendarEvent;
  startsIn: string | undefined;
  actions: EventActions;
  onJoin: (event: CalendarEvent) => void;
}) {
  const { event, actions } = props;
  const deleting = actions.isDeletingEvent(event.id);
  return (
    <li className="bv-cal-event">
      <div className="bv-cal-event__main">
        {props.startsIn !== undefined && <span className="bv-cal-event__soon">{props.startsIn}</span>}
        <span className="bv-cal-event__title">{event.title}</span>
        <span className="bv-cal-event__time">{pageTimeRange(event)}</span>
      </div>
      <div className="bv-cal-event__actions">
        {meetingLink(event) !== undefined && (
          <button type="button" className="bv-button" disabled={deleting} onClick={() => props.onJoin(event)}>
            <VideoIcon />
            Join Meeting
          </button>
        )}
        <EventMenu event={event} actions={actions} />
      </div>
    </li>
  );
}

export default function CalendarPage() {
  const shell = useShell();
  const calendar = useCalendar();
  const join = useJoin();
  const now = useNow(clockTickMs);
  const [creating, setCreating] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const needsConnect = calendar.requiresSignIn || calendar.requiresCalendarReconnect;

  const connect = async () => {
    setConnecting(true);
    try {
      await runCalendarConnection({
        invoke: shell.invoke,
        reload: () => windowCalendar().reloadAll(shell.invoke),
        toaster: shell.toaster,
        connected: clearCalendarLater,
        describeError: pageConnectError,
      });
    } finally {
      setConnecting(false);
    }
  };

  let body;
  if (!calendar.isTauri) {
    body = <p className="bv-cal-note">Calendar is available in the desktop app after signing in with Google.</p>;
  } else if (needsConnect) {
    body = (
      <section className="bv-card bv-cal-connect" aria-labelledby="bv-cal-connect-title">
        <h3 id="bv-cal-connect-title" className="bv-card__title">
          Connect Google Calendar
        </h3>
        <p className="bv-card__text">
          {calendar.requiresSignIn
            ? "Connect your Google account to load your meetings."
            : "Give Brisvale access to your Google Calendar to see and create events for the next 2 months."}
        </p>
        <div>
          <button
            type="button"
            className="bv-button bv-button--primary"
            disabled={connecting}
            onClick={() => void connect()}
          >
            {connecting && <span className="bv-spinner" aria-hidden="true" />}
            {connecting ? "Connecting…" : "Connect Calendar"}
          </button>
        </div>
      </section>
    );
  } else if (calendar.status === "error") {
    body = (
      <div className="bv-empty">
        <p className="bv-empty__text" role="alert">
          {calendar.error}
        </p>
        <button type="button" className="bv-button" onClick={() => void calendar.refetch()}>
          Try again
        </button>
      </div>
    );
  } else if (calendar.status !== "success") {
    body = (
      <p className="bv-cal-note" role="status">
        Loading calendar…
      </p>
    );
  } else if (calendar.isEmpty) {
    body = (
      <div className="bv-empty">
        <p className="bv-empty__text">No events in the next 2 months.</p>
        <button type="button" className="bv-button" onClick={() => void calendar.refetch()}>
          Refresh
        </button>
      </div>
    );
  } else {
    const figures = pageFigures(calendar.events, now);
    body = (
      <>
        <dl className="bv-cal-figures">
          {(
            [
              ["Total Meetings", figures.total],
              ["Upcoming Today", figures.upcomingToday],
              ["Total Duration", figures.duration],
            ] as const
          ).map(([label, value]) => (
            <div key={label} className="bv-cal-figure">
              <dt className="bv-cal-figure__label">{label}</dt>
              <dd className="bv-cal-figure__value">{value}</dd>
            </div>
          ))}
        </dl>
        {dayGroups(calendar.events, now).map((group) => (
          <section key={group.key} className="bv-cal-group" aria-label={group.heading}>
            <h3 className="bv-cal-group__heading">{group.heading}</h3>
            <ul className="bv-cal-group__list">
              {group.events.map((event) => (
                <EventRow
                  key={event.id}
                  event={event}
                  startsIn={startsInText(event, now)}
                  actions={calendar}
                  onJoin={(e) => void join(e)}
                />
              ))}
            </ul>
          </section>
        ))}
      </>
    );
  }

  return (
    <PageFrame
      title="Calendar"
      description={
        needsConnect
          ? "Connect your Google Calendar to see and create events."
          : "Meetings scheduled for the next 2 months"
      }
      aside={
        needsConnect ? undefined : (
          <button type="button" className="bv-button bv-button--primary" onClick={() => setCreating(true)}>
            <PlusIcon />
            Create Event
          </button>
        )
      }
    >
      {body}
      {creating && <CreateEventDialog onClose={() => setCreating(false)} onCreated={() => void calendar.refetch()} />}
    </PageFrame>
  );
}

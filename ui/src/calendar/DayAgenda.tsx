// The hub's view of one day with the calendar connected. Today reads as a timeline: the
// meetings already over (checked), the "NOW" line, the next meeting as a card and the rest;
// any other day lists its meetings. Free gaps sit between meetings, "Wraps at" after them.
import type { Dayjs } from "dayjs";
import type { ReactNode } from "react";
import type { CalendarEvent } from "./events";
import { endOf, meetingLink, startOf } from "./events";
import {
  daySummary,
  doneText,
  emptyDayText,
  freeGapsAfter,
  hubTimeRange,
  isJoinHighlighted,
  peopleText,
  planToday,
  upNextText,
  wrapsAtText,
} from "./day-plan";
import type { EventActions } from "./EventMenu";
import { EventMenu } from "./EventMenu";
import { CheckIcon, PlusIcon, VideoIcon } from "./icons";

interface RowProps {
  event: CalendarEvent;
  now: Dayjs;
  actions: EventActions;
  onJoin: (event: CalendarEvent) => void;
}

function MeetingRow({ event, now, actions, onJoin, past }: RowProps & { past: boolean }) {
  const link = meetingLink(event);
  const highlighted = isJoinHighlighted(event, now);
  return (
    <li className={`bv-cal-row${past ? " bv-cal-row--past" : ""}`}>
      <span className="bv-cal-row__when">
        {past && (
          <span className="bv-cal-row__check" role="img" aria-label="Done">
            <CheckIcon />
          </span>
        )}
        {event.is_all_day ? (
          <span className="bv-cal-row__time">All day</span>
        ) : (
          <span className="bv-cal-row__time">
            {startOf(event).format("h:mm A")}
            <span className="bv-cal-row__end">{endOf(event).format("h:mm A")}</span>
          </span>
        )}
      </span>
      <span className="bv-cal-row__what">
        <span className="bv-cal-row__title">{event.title}</span>
        {event.attendees.length > 0 && <span className="bv-cal-row__people">{peopleText(event.attendees.length)}</span>}
      </span>
      <span className="bv-cal-row__actions">
        {link !== undefined && (
          <button
            type="button"
            className={`bv-cal-join${highlighted ? " bv-cal-join--soon" : ""}`}
            disabled={actions.isDeletingEvent(event.id)}
            onClick={() => onJoin(event)}
          >
            Join
          </button>
        )}
        <EventMenu event={event} actions={actions} />
      </span>
    </li>
  );
}

function NextCard({ event, now, actions, onJoin, onCreate }: RowProps & { onCreate: () => void }) {
  const people = event.attendees.length;
  return (
    <li className="bv-cal-next">
      <p className="bv-cal-next__when">{upNextText(event, now)}</p>
      <h4 className="bv-cal-next__title">{event.title}</h4>
      <p className="bv-cal-next__meta">
        {hubTimeRange(event)}
        {people > 0 && ` · ${peopleText(people)}`}
      </p>
      <div className="bv-cal-next__actions">
        <button
          type="button"
          className="bv-button bv-button--primary bv-cal-next__join"
          disabled={meetingLink(event) === undefined || actions.isDeletingEvent(event.id)}
          onClick={() => onJoin(event)}
        >
          <VideoIcon />
          Join
        </button>
        <EventMenu event={event} actions={actions} />
        <button type="button" className="bv-button bv-button--ghost bv-cal-next__create" onClick={onCreate}>
          <PlusIcon />
          Create meeting
        </button>
      </div>
    </li>
  );
}

export function DayAgenda(props: {
  day: Dayjs;
  dayEvents: readonly CalendarEvent[];
  now: Dayjs;
  actions: EventActions;
  onJoin: (event: CalendarEvent) => void;
  onCreate: () => void;
}) {
  const { day, dayEvents, now, actions, onJoin, onCreate } = props;
  const isToday = day.isSame(now, "day");
  const plan = isToday ? planToday(dayEvents, now) : undefined;
  const gaps = freeGapsAfter(dayEvents);
  const gapAfter = new Map(dayEvents.map((event, i) => [event, gaps[i]]));
  const wraps = wrapsAtText(dayEvents);

  const row = { now, actions, onJoin };
  const withGap = (event: CalendarEvent, item: ReactNode): ReactNode[] => {
    const gap = gapAfter.get(event);
    return gap === undefined
      ? [item]
      : [
          item,
          <li key={`gap-${event.id}`} className="bv-cal-gap">
            {gap}
          </li>,
        ];
  };
  const rows = (events: readonly CalendarEvent[], past: boolean) =>
    events.flatMap((event) => withGap(event, <MeetingRow key={event.id} event={event} past={past} {...row} />));
  const wrapsLine =
    wraps === undefined
      ? []
      : [
          <li key="wraps" className="bv-cal-wraps">
            {wraps}
          </li>,
        ];

  let items: ReactNode[];
  if (plan === undefined) {
    items = [...rows(dayEvents, false), ...wrapsLine];
  } else if (plan.next === undefined) {
    items = [
      ...rows(plan.past, true),
      ...wrapsLine,
      <li key="now" className="bv-cal-now">{`NOW · ${now.format("H:mm")}`}</li>,
      <li key="done" className="bv-cal-done">
        {doneText(plan.past.length)}
      </li>,
    ];
  } else {
    items = [
      ...rows(plan.past, true),
      <li key="now" className="bv-cal-now">{`NOW · ${now.format("H:mm")}`}</li>,
      ...withGap(plan.next, <NextCard key={plan.next.id} event={plan.next} onCreate={onCreate} {...row} />),
      ...rows(plan.later, false),
      ...wrapsLine,
    ];
  }

  return (
    <div className="bv-cal-day">
      <header className="bv-cal-day__header">
        <h3 className="bv-cal-day__title">{day.format("dddd, MMM D")}</h3>
        <span className="bv-cal-day__summary">{daySummary(dayEvents.length, plan?.past.length ?? 0, isToday)}</span>
      </header>
      {dayEvents.length === 0 ? (
        <div className="bv-cal-clear">
          <p>{emptyDayText(isToday)}</p>
          <p>
            <button type="button" className="bv-link" onClick={onCreate}>
              Create a meeting
            </button>{" "}
            whenever you like.
          </p>
        </div>
      ) : (
        <ol className="bv-cal-timeline">{items}</ol>
      )}
    </div>
  );
}

// The hub's strip of seven days from today: weekday, day number and a bar that grows with
// the day's meetings. Choosing a day selects it; without a calendar the bars are left out.
import type { StripDay } from "./day-plan";
import { barHeightPx, meetingsText } from "./day-plan";

export function WeekStrip(props: {
  days: readonly StripDay[];
  selected: number;
  showCounts: boolean;
  onSelect: (index: number) => void;
}) {
  return (
    <div className="bv-cal-strip" role="group" aria-label="Days">
      {props.days.map(({ day, count }, i) => (
        <button
          key={day.valueOf()}
          type="button"
          className="bv-cal-strip__day"
          aria-pressed={i === props.selected}
          aria-label={`${day.format("dddd, MMM D")}${props.showCounts ? `, ${meetingsText(count)}` : ""}`}
          title={props.showCounts ? meetingsText(count) : undefined}
          onClick={() => props.onSelect(i)}
        >
          <span className="bv-cal-strip__weekday">{day.format("ddd")}</span>
          <span className="bv-cal-strip__date">{day.date()}</span>
          {props.showCounts && (
            <span
              className={`bv-cal-strip__bar${count > 0 ? " bv-cal-strip__bar--busy" : ""}`}
              style={{ height: `${barHeightPx(count)}px` }}
              aria-hidden="true"
            />
          )}
        </button>
      ))}
    </div>
  );
}

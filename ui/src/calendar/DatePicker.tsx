// A single-date picker: a button showing the chosen day that opens a month grid below it.
// Days before today cannot be picked.
import dayjs from "dayjs";
import type { Dayjs } from "dayjs";
import { useId, useState } from "react";
import { canShowPreviousMonth, isPastDay, monthWeeks } from "./date-picker";
import { CalendarIcon, ChevronIcon } from "./icons";

const weekdays = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];

export function DatePicker(props: {
  id?: string;
  value: string;
  now: Dayjs;
  onChange: (date: string) => void;
  labelledBy?: string;
  disabled?: boolean;
}) {
  const { value, now, onChange } = props;
  const [open, setOpen] = useState(false);
  const [month, setMonth] = useState(() => (value === "" ? now : dayjs(value)).startOf("month"));
  const gridId = useId();

  const pick = (day: Dayjs) => {
    onChange(day.format("YYYY-MM-DD"));
    setOpen(false);
  };

  return (
    <div className="bv-datepicker">
      <button
        id={props.id}
        type="button"
        className="bv-datepicker__button"
        aria-expanded={open}
        aria-controls={open ? gridId : undefined}
        aria-labelledby={
          props.labelledBy !== undefined && props.id !== undefined ? `${props.labelledBy} ${props.id}` : undefined
        }
        disabled={props.disabled}
        onClick={() => setOpen(!open)}
      >
        <CalendarIcon />
        <span className={value === "" ? "bv-datepicker__placeholder" : undefined}>
          {value === "" ? "Pick a date" : dayjs(value).format("dddd, MMMM D, YYYY")}
        </span>
      </button>
      {open && props.disabled !== true && (
        <div id={gridId} className="bv-datepicker__panel">
          <div className="bv-datepicker__head">
            <button
              type="button"
              className="bv-datepicker__nav"
              aria-label="Previous month"
              disabled={!canShowPreviousMonth(month, now)}
              onClick={() => setMonth(month.subtract(1, "month"))}
            >
              <ChevronIcon left />
            </button>
            <span className="bv-datepicker__month" aria-live="polite">
              {month.format("MMMM YYYY")}
            </span>
            <button
              type="button"
              className="bv-datepicker__nav"
              aria-label="Next month"
              onClick={() => setMonth(month.add(1, "month"))}
            >
              <ChevronIcon />
            </button>
          </div>
          <table className="bv-datepicker__grid" role="grid" aria-label={month.format("MMMM YYYY")}>
            <thead>
              <tr>
                {weekdays.map((day) => (
                  <th key={day} scope="col">
                    {day}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {monthWeeks(month).map((week, w) => (
                <tr key={w}>
                  {week.map((day, d) => (
                    <td key={d}>
                      {day !== null && (
                        <button
                          type="button"
                          className="bv-datepicker__day"
                          aria-label={day.format("dddd, MMMM D, YYYY")}
                          aria-pressed={day.format("YYYY-MM-DD") === value}
                          data-today={day.isSame(now, "day") || undefined}
                          disabled={isPastDay(day, now)}
                          onClick={() => pick(day)}
                        >
                          {day.date()}
                        </button>
                      )}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

// The hub's day panel while the calendar is not connected: a pitch with a sample day and
// "Connect calendar" / "Maybe later", or, once the user chose to work without a calendar, a
// single line that still offers to connect.
export const pitchText =
  "Connect Google Calendar and every meeting lands here: one click to join, assistant ready in your mode.";
export const reconnectPitchText =
  "Connect your Google Calendar and every meeting lands here: one click to join, assistant ready in your mode.";

const sampleRows = [
  { time: "9:30 AM", title: "Design review", people: "4 people", past: true },
  { time: "11:00 AM", title: "Weekly sync with the sales team", people: "6 people", past: false },
  { time: "2:00 PM", title: "Customer onboarding call", people: "3 people", past: false },
];

export function ConnectPitch(props: {
  later: boolean;
  reconnect: boolean;
  connecting: boolean;
  onConnect: () => void;
  onLater: () => void;
}) {
  const connectLabel = props.connecting ? "Connecting…" : undefined;
  if (props.later) {
    return (
      <p className="bv-cal-later">
        Working without a calendar.{" "}
        <button type="button" className="bv-link" disabled={props.connecting} onClick={props.onConnect}>
          {connectLabel ?? "Connect"}
        </button>{" "}
        anytime to fill this in.
      </p>
    );
  }
  return (
    <div className="bv-cal-pitch">
      <h3 className="bv-cal-pitch__title">Your day, in one column</h3>
      <p className="bv-cal-pitch__text">{props.reconnect ? reconnectPitchText : pitchText}</p>
      <div className="bv-cal-pitch__actions">
        <button
          type="button"
          className="bv-button bv-button--primary"
          disabled={props.connecting}
          onClick={props.onConnect}
        >
          {props.connecting && <span className="bv-spinner" aria-hidden="true" />}
          {connectLabel ?? "Connect calendar"}
        </button>
        <button type="button" className="bv-button bv-button--ghost" onClick={props.onLater}>
          Maybe later
        </button>
      </div>
      <figure className="bv-cal-sample">
        <figcaption className="bv-cal-sample__caption">What your day will look like</figcaption>
        <ul className="bv-cal-sample__rows" aria-hidden="true">
          {sampleRows.flatMap((row, i) => [
            ...(i === 1
              ? [
                  <li key="now" className="bv-cal-now">
                    NOW · 10:42
                  </li>,
                ]
              : []),
            <li key={row.title} className={`bv-cal-row${row.past ? " bv-cal-row--past" : ""}`}>
              <span className="bv-cal-row__time">{row.time}</span>
              <span className="bv-cal-row__title">{row.title}</span>
              <span className="bv-cal-row__people">{row.people}</span>
            </li>,
          ])}
        </ul>
      </figure>
    </div>
  );
}

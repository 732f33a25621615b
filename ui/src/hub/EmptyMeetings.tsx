// What the meetings list shows without rows: before the first meeting, how the hub works
// with an example card and "Start it now"; for a search without matches, what was searched.

const steps = [
  { name: "1 · Meet", line: "Start a meeting and Brisvale listens along." },
  { name: "2 · Summary", line: "Decisions and action items are written up when it ends." },
  { name: "3 · Ask", line: "Search and ask across every meeting later." },
];

export function NoMeetingsYet(props: { startBusy: boolean; onStart: () => void }) {
  return (
    <div className="bv-hub-empty-list">
      <ol className="bv-hub-empty-list__steps">
        {steps.map((step) => (
          <li key={step.name} className="bv-hub-empty-list__step">
            <span className="bv-hub-empty-list__step-name">{step.name}</span>
            <span className="bv-hub-empty-list__step-line">{step.line}</span>
          </li>
        ))}
      </ol>
      <div className="bv-hub-empty-list__example" aria-hidden="true">
        <span className="bv-hub-row__top">
          <span className="bv-hub-row__title">Weekly product sync</span>
          <span className="bv-hub-row__badge bv-hub-row__badge--summary">Summary</span>
        </span>
        <span className="bv-hub-row__preview">
          Launch moves to Thursday. Priya owns the release notes; Sam checks the pricing page before the review.
        </span>
        <span className="bv-hub-row__meta">
          <span className="bv-hub-row__length">32 min</span>
          <span className="bv-hub-row__time">10:00AM</span>
        </span>
      </div>
      <p className="bv-hub-empty-list__note">Your first meeting will appear here.</p>
      <button type="button" className="bv-button bv-button--primary" disabled={props.startBusy} onClick={props.onStart}>
        Start it now
      </button>
    </div>
  );
}

export function NoMatches({ query, total }: { query: string; total: number }) {
  return (
    <div className="bv-hub-empty-list bv-hub-empty-list--search">
      <h3 className="bv-hub-empty-list__title">No matching meetings</h3>
      <p className="bv-hub-empty-list__note">
        {`Nothing matches "${query}" across ${total} meetings. Try a person, client, or decision you remember.`}
      </p>
    </div>
  );
}

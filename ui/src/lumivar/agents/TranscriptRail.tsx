// The live transcript beside the terminals: the last 200 lines with time, speaker and text,
// the lines not yet sent to the selected tab marked, and "Sent #n at 14:03" after the last
// line of each send. It follows new lines while it is scrolled to (within 24 px of) its end.
import { useLayoutEffect, useRef } from "react";
import { useAgents } from "./use-agents";

export const followWithinPx = 24;

export function TranscriptRail() {
  // Read at every change of the agents' view: the meeting's lines and what the selected tab
  // was sent.
  const { agents } = useAgents();
  const rows = agents.railRows();
  const list = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  useLayoutEffect(() => {
    const box = list.current;
    if (box !== null && atEnd.current) box.scrollTop = box.scrollHeight;
  }, [rows]);
  return (
    <section className="bv-rail" aria-label="Live transcript">
      <h3 className="bv-rail__title">Live transcript</h3>
      <div
        ref={list}
        className="bv-rail__lines"
        onScroll={(event) => {
          const box = event.currentTarget;
          atEnd.current = box.scrollHeight - box.scrollTop - box.clientHeight <= followWithinPx;
        }}
      >
        {rows.length === 0 ? (
          <p className="bv-rail__empty">Lines appear here as people speak</p>
        ) : (
          rows.map((row) =>
            row.kind === "mark" ? (
              <p key={row.id} className="bv-rail__mark">
                {row.text}
              </p>
            ) : (
              <p key={row.id} className={row.sent ? "bv-rail__line" : "bv-rail__line bv-rail__line--new"}>
                <span className="bv-rail__time">{row.time}</span>{" "}
                <span className="bv-rail__speaker">{row.speaker}</span>{" "}
                <span className="bv-rail__text">{row.text}</span>
              </p>
            ),
          )
        )}
      </div>
    </section>
  );
}

// The meetings list in its groups: each group folds under its header ("Today" starts open),
// shows its rows at the group's density up to its limit with "Show all" for the rest, and a
// side rail jumps between groups and marks the one at the top while the list scrolls.
import { useMemo, useRef, useState } from "react";
import type { MeetingGroup } from "./grouping";
import { groupRows, groupView, topGroupIndex } from "./grouping";
import type { MeetingRow } from "./meeting-rows";
import type { RowHandlers } from "./MeetingRowViews";
import { MeetingRowView } from "./MeetingRowViews";
import { ChevronIcon } from "./icons";

function Group(props: {
  group: MeetingGroup;
  open: boolean;
  searching: boolean;
  expanded: boolean;
  onToggle: () => void;
  onShowAll: () => void;
  handlers: RowHandlers;
}) {
  const { group } = props;
  const view = groupView(group, props.searching, props.expanded);
  const bodyId = `bv-hub-group-${group.name.replace(/\s+/g, "-").toLowerCase()}`;
  return (
    <section className="bv-hub-group" data-hub-group="" aria-label={group.name}>
      <h3 className="bv-hub-group__header">
        <button
          type="button"
          className="bv-hub-group__toggle"
          aria-expanded={props.open}
          aria-controls={bodyId}
          onClick={props.onToggle}
        >
          <span className={`bv-hub-group__chevron${props.open ? " bv-hub-group__chevron--open" : ""}`}>
            <ChevronIcon />
          </span>
          <span className="bv-hub-group__name">{group.name}</span>
          <span className="bv-hub-group__count">{group.rows.length}</span>
        </button>
      </h3>
      {props.open && (
        <div id={bodyId}>
          <ul className={`bv-hub-group__rows bv-hub-group__rows--${view.density}`}>
            {view.shown.map((row) => (
              <MeetingRowView key={row.id} row={row} density={view.density} handlers={props.handlers} />
            ))}
          </ul>
          {view.hidden > 0 && (
            <button type="button" className="bv-link bv-hub-group__more" onClick={props.onShowAll}>
              {`Show all ${group.rows.length}`}
            </button>
          )}
        </div>
      )}
    </section>
  );
}

export function MeetingGroups(props: { rows: readonly MeetingRow[]; query: string; handlers: RowHandlers }) {
  const searching = props.query.trim() !== "";
  // Grouped against the time the hub opened.
  const [now] = useState(() => Date.now());
  const groups = useMemo(() => groupRows(props.rows, now), [props.rows, now]);
  const [open, setOpen] = useState<Readonly<Record<string, boolean>>>({ Today: true });
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [top, setTop] = useState(0);
  const scroller = useRef<HTMLDivElement>(null);

  // Each group's top in the list's scrolled content.
  const tops = () => {
    const box = scroller.current;
    if (box === null) return [];
    const origin = box.getBoundingClientRect().top - box.scrollTop;
    return [...box.querySelectorAll<HTMLElement>("[data-hub-group]")].map(
      (el) => el.getBoundingClientRect().top - origin,
    );
  };
  const onScroll = () => setTop(topGroupIndex(tops(), scroller.current?.scrollTop ?? 0));
  const jump = (index: number) => {
    const box = scroller.current;
    const at = tops()[index];
    if (box === null || at === undefined) return;
    box.scrollTo({ top: at, behavior: "smooth" });
    setTop(index);
  };
  const showRail = !searching && groups.length > 1;
  const current = Math.min(top, groups.length - 1);

  return (
    <div className="bv-hub-list__body-wrap">
      <div className="bv-hub-list__body" ref={scroller} onScroll={onScroll}>
        {groups.map((group) => (
          <Group
            key={group.name}
            group={group}
            open={searching || open[group.name] === true}
            searching={searching}
            expanded={expanded.has(group.name)}
            onToggle={() => setOpen((o) => ({ ...o, [group.name]: !(searching || o[group.name] === true) }))}
            onShowAll={() => setExpanded((e) => new Set(e).add(group.name))}
            handlers={props.handlers}
          />
        ))}
      </div>
      {showRail && (
        <nav className="bv-hub-rail" aria-label="Meeting groups">
          {groups.map((group, index) => (
            <button
              key={group.name}
              type="button"
              className={`bv-hub-rail__item${index === current ? " bv-hub-rail__item--current" : ""}`}
              aria-current={index === current ? "true" : undefined}
              title={group.name}
              onClick={() => jump(index)}
            >
              {group.short}
            </button>
          ))}
        </nav>
      )}
    </div>
  );
}

// One meeting of the list in its three densities: a large card (title, kind badge, the
// summary's first words, length, time), a compact row (a dot for the kind, title, length,
// time) and a single line (title, time). Each opens the meeting and has the actions menu.
import dayjs from "dayjs";
import type { Density } from "./grouping";
import type { MeetingRow } from "./meeting-rows";
import { hasSummary, meetingMinutes, summaryPreview } from "./meeting-rows";
import { ConversationActions } from "./ConversationActions";

export interface RowHandlers {
  onOpen: (row: MeetingRow) => void;
  onDownload: (row: MeetingRow) => void;
  onDelete: (row: MeetingRow) => void;
  isDownloading: (id: string) => boolean;
}

const titleOf = (row: MeetingRow) => (row.title.trim() === "" ? "Untitled meeting" : row.title);

function Length({ row }: { row: MeetingRow }) {
  const minutes = meetingMinutes(row);
  return minutes > 0 ? <span className="bv-hub-row__length">{`${minutes} min`}</span> : null;
}

const Time = ({ row }: { row: MeetingRow }) => (
  <time className="bv-hub-row__time" dateTime={new Date(row.updatedAt).toISOString()}>
    {dayjs(row.updatedAt).format("h:mmA")}
  </time>
);

function Content({ row, density }: { row: MeetingRow; density: Density }) {
  const summarized = hasSummary(row);
  if (density === "large") {
    const preview = summaryPreview(row.summary);
    return (
      <>
        <span className="bv-hub-row__top">
          <span className="bv-hub-row__title">{titleOf(row)}</span>
          <span className={`bv-hub-row__badge${summarized ? " bv-hub-row__badge--summary" : ""}`}>
            {summarized ? "Summary" : "Transcript"}
          </span>
        </span>
        {preview !== "" && <span className="bv-hub-row__preview">{preview}</span>}
        <span className="bv-hub-row__meta">
          <Length row={row} />
          <Time row={row} />
        </span>
      </>
    );
  }
  if (density === "compact") {
    return (
      <>
        <span
          className={`bv-hub-row__dot${summarized ? " bv-hub-row__dot--summary" : ""}`}
          title={summarized ? "Summary ready" : "Transcript only"}
          aria-label={summarized ? "Summary ready" : "Transcript only"}
          role="img"
        />
        <span className="bv-hub-row__title">{titleOf(row)}</span>
        <Length row={row} />
        <Time row={row} />
      </>
    );
  }
  return (
    <>
      <span className="bv-hub-row__title">{titleOf(row)}</span>
      <Time row={row} />
    </>
  );
}

export function MeetingRowView({
  row,
  density,
  handlers,
}: {
  row: MeetingRow;
  density: Density;
  handlers: RowHandlers;
}) {
  return (
    <li className={`bv-hub-row bv-hub-row--${density}`}>
      <button type="button" className="bv-hub-row__open" onClick={() => handlers.onOpen(row)}>
        <Content row={row} density={density} />
      </button>
      <ConversationActions
        downloadDisabled={handlers.isDownloading(row.id)}
        onDownload={() => handlers.onDownload(row)}
        onDelete={() => handlers.onDelete(row)}
      />
    </li>
  );
}

// The transcript tab: the meeting's lines as speaker bubbles with the open partial lines at
// the end, resume dividers, the newest rows first with earlier ones loaded on scrolling up,
// following new lines unless the user scrolled away, copying the whole transcript, and a
// short AI insight on any bubble.
import { useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { presentLine, type SpeakerNames } from "../meeting/presentation";
import type { ChatController, ChatView } from "./chat-controller";
import { copyAllText } from "./copy-all";
import { useCopied } from "./CopyButton";
import { ArrowDownIcon, CloseIcon, CopyIcon, SparkIcon } from "./icons";
import type { InsightState } from "./insight-runner";
import type { AnswerView } from "./services";
import { distanceFromBottom, isFollowing, loadEarlierWithinPx } from "./scrolling";
import {
  initialRowsShown,
  isResumeLine,
  loadEarlierLabel,
  rowsPerLoad,
  transcriptRows,
  visibleRows,
  type TranscriptRow,
} from "./transcript-rows";
import type { TranscriptLine } from "./types";

export interface TranscriptSource {
  subscribe(listener: () => void): () => void;
  version(): number;
  lines(): readonly TranscriptLine[];
  // The open partial line of each lane.
  partials(): string[];
}

const timeOf = (at: number) => new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

export function TranscriptTab({
  chat,
  view,
  source,
  names,
  Answer,
}: {
  chat: ChatController;
  view: ChatView;
  source: TranscriptSource;
  names: SpeakerNames;
  Answer: AnswerView;
}) {
  // Renders again whenever the source's version moves.
  useSyncExternalStore(
    (listener) => source.subscribe(listener),
    () => source.version(),
  );
  const lines = source.lines();
  const partials = source.partials();
  const rows = transcriptRows(lines);
  const [shown, setShown] = useState(initialRowsShown);
  const visible = visibleRows(rows, shown);
  const list = useRef<HTMLOListElement>(null);
  const [following, setFollowing] = useState(true);
  const [copied, copy] = useCopied();
  const loadEarlier = () => setShown((n) => n + rowsPerLoad);

  useLayoutEffect(() => {
    const el = list.current;
    if (el !== null && following) el.scrollTop = el.scrollHeight;
  });

  const onScroll = () => {
    const el = list.current;
    if (el === null) return;
    setFollowing(isFollowing(distanceFromBottom(el), el.clientHeight));
    if (el.scrollTop <= loadEarlierWithinPx && visible.hidden > 0) loadEarlier();
  };

  const ask = (row: Extract<TranscriptRow, { kind: "line" }>) => {
    const first = lines.findIndex((line) => line.id === row.lineIds[0]);
    const before = (first < 0 ? [] : lines.slice(0, first)).filter((line) => !isResumeLine(line)).map((l) => l.text);
    chat.askInsight({ rowId: row.id, text: row.text, before });
  };

  const empty = rows.length === 0 && partials.length === 0;
  return (
    <div className="bv-transcript">
      <div className="bv-transcript__head">
        <button
          type="button"
          className="bv-chat__tool"
          disabled={lines.length === 0}
          onClick={() => copy(copyAllText(lines, names))}
        >
          <CopyIcon />
          <span>{copied ? "Copied" : "Copy all transcriptions"}</span>
        </button>
      </div>
      {empty ? (
        <p className="bv-transcript__empty">No Transcription yet</p>
      ) : (
        <ol ref={list} className="bv-transcript__rows bv-meeting__lines" aria-label="Transcript" onScroll={onScroll}>
          {visible.hidden > 0 && (
            <li className="bv-transcript__more">
              <button type="button" className="bv-link" onClick={loadEarlier}>
                {loadEarlierLabel(visible.hidden)}
              </button>
            </li>
          )}
          {visible.rows.map((row) =>
            row.kind === "divider" ? (
              <li key={row.id} className="bv-transcript__divider">
                <span>Session resumed</span> <time dateTime={new Date(row.at).toISOString()}>{timeOf(row.at)}</time>
              </li>
            ) : (
              <Row
                key={row.id}
                text={row.text}
                names={names}
                insight={view.insight?.rowId === row.id ? view.insight : null}
                onInsight={() => ask(row)}
                onClose={() => chat.closeInsight()}
                Answer={Answer}
              />
            ),
          )}
          {partials.map((text, i) => (
            <Row key={`partial-${i}`} text={text} names={names} partial />
          ))}
        </ol>
      )}
      {!following && !empty && (
        <button
          type="button"
          className="bv-chat__jump"
          onClick={() => {
            setFollowing(true);
            const el = list.current;
            if (el !== null) el.scrollTop = el.scrollHeight;
          }}
        >
          <ArrowDownIcon />
          Jump to latest transcription
        </button>
      )}
    </div>
  );
}

function Row({
  text,
  names,
  partial = false,
  insight = null,
  onInsight,
  onClose,
  Answer,
}: {
  text: string;
  names: SpeakerNames;
  partial?: boolean;
  insight?: InsightState | null;
  onInsight?: () => void;
  onClose?: () => void;
  Answer?: AnswerView;
}) {
  const line = presentLine(text, names);
  return (
    <li
      className={`bv-transcript__row bv-meeting__line bv-transcript__row--${line.kind}${partial ? " bv-transcript__row--partial" : ""}`}
    >
      <div className="bv-transcript__line">
        {line.tag !== "" && (
          <span className="bv-transcript__who">
            <span className="bv-transcript__tag">{line.tag}</span>
            {line.name !== line.tag && <span className="bv-transcript__name">{line.name}</span>}
          </span>
        )}
        <span className="bv-transcript__text">{line.body}</span>
        {onInsight !== undefined && (
          <button
            type="button"
            className="bv-chat__tool bv-transcript__insight-button"
            aria-label="Get AI insight"
            title="Get AI insight"
            onClick={onInsight}
          >
            <SparkIcon />
          </button>
        )}
      </div>
      {insight !== null && (
        <div className="bv-transcript__insight" aria-live="polite">
          <div className="bv-transcript__insight-body">
            {insight.status === "running" && insight.text === "" ? (
              <span className="bv-spinner bv-chat__spinner" role="status" aria-label="Getting the insight" />
            ) : insight.status === "failed" || Answer === undefined ? (
              <p>{insight.text}</p>
            ) : (
              <Answer text={insight.text} />
            )}
          </div>
          <button type="button" className="bv-chat__tool" aria-label="Close insight" onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
      )}
    </li>
  );
}

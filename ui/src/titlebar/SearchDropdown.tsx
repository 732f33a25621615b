// The dropdown under the search box: the matching "Go to" pages, then the recent
// meetings (empty box) or the meetings the search found, with its status texts.
import dayjs from "dayjs";
import type { Destination } from "./destinations";
import { matchingDestinations } from "./destinations";
import { Highlighted } from "./Highlighted";
import type { MeetingRow } from "./meeting-search";
import { displayTitle, meetingPath, recentMeetings, withTitleMatches } from "./meeting-search";
import type { SearchView } from "./search-controller";
import { withSpeakerNames } from "./snippet";

export const emptyBoxText = "Search meetings, settings, and more";
export const searchingText = "Searching…";
export const noResultsText = (query: string) => `No results for "${query}"`;

interface Props {
  id: string;
  // The box's text, trimmed.
  query: string;
  rows: readonly MeetingRow[];
  view: SearchView;
  userName: string | undefined;
  onPick: (path: string) => void;
}

function GoTo(props: { list: Destination[]; query: string; onPick: (path: string) => void }) {
  if (props.list.length === 0) return null;
  return (
    <section className="bv-tb-drop__section" aria-label="Go to">
      <h2 className="bv-tb-drop__heading">Go to</h2>
      <div className="bv-tb-drop__chips">
        {props.list.map((d) => (
          <button key={d.path} type="button" className="bv-tb-chip" onClick={() => props.onPick(d.path)}>
            <Highlighted text={d.label} query={props.query} />
          </button>
        ))}
      </div>
    </section>
  );
}

function MeetingButton(props: {
  title: string;
  snippet: string;
  updatedAt: number;
  query: string;
  onPick: () => void;
}) {
  return (
    <li>
      <button type="button" className="bv-tb-result" onClick={props.onPick}>
        <span className="bv-tb-result__title">
          <Highlighted text={displayTitle(props.title)} query={props.query} />
        </span>
        {props.updatedAt > 0 && (
          <span className="bv-tb-result__date">{dayjs(props.updatedAt).format("D MMM YYYY")}</span>
        )}
        {props.snippet !== "" && (
          <span className="bv-tb-result__snippet">
            <Highlighted text={props.snippet} query={props.query} />
          </span>
        )}
      </button>
    </li>
  );
}

export function SearchDropdown(props: Props) {
  const { query, view } = props;
  const answer = view.answer;
  let content;
  if (query === "") {
    const recent = recentMeetings(props.rows);
    content =
      recent.length === 0 ? (
        <p className="bv-tb-drop__status">{emptyBoxText}</p>
      ) : (
        <ul className="bv-tb-drop__list">
          {recent.map((row) => (
            <MeetingButton
              key={row.id}
              title={row.title}
              snippet=""
              updatedAt={row.updatedAt}
              query=""
              onPick={() => props.onPick(meetingPath(row.id))}
            />
          ))}
        </ul>
      );
  } else {
    const hits = answer === null ? [] : withTitleMatches(answer.hits, props.rows, answer.query);
    content =
      hits.length === 0 ? (
        <p className="bv-tb-drop__status" role="status">
          {view.searching ? searchingText : noResultsText(query)}
        </p>
      ) : (
        <ul className="bv-tb-drop__list" aria-busy={view.searching}>
          {hits.map((hit) => (
            <MeetingButton
              key={hit.conversationId}
              title={hit.title}
              snippet={withSpeakerNames(hit.snippet, {
                user: props.userName,
                speaker: answer?.speakers[hit.conversationId],
              })}
              updatedAt={hit.updatedAt}
              query={answer?.query ?? query}
              onPick={() => props.onPick(meetingPath(hit.conversationId))}
            />
          ))}
        </ul>
      );
  }
  return (
    <div id={props.id} className="bv-tb-drop">
      <GoTo list={matchingDestinations(query)} query={query} onPick={props.onPick} />
      <section className="bv-tb-drop__section" aria-label={query === "" ? "Recent meetings" : "Our meeting records"}>
        <h2 className="bv-tb-drop__heading">{query === "" ? "Recent meetings" : "Our meeting records"}</h2>
        {content}
      </section>
    </div>
  );
}

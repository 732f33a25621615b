// The "Transcript" tab: the voices to name, the meeting's participants, and the
// transcript with each line's time, speaker and text.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { ClusterNames } from "../speakers/cluster-names";
import { readStoredNames } from "../speakers/cluster-names";
import type { StoredCard } from "../summary/card";
import { errorText } from "./card-write";
import { transcriptCopyText, transcriptRows } from "./copy-text";
import { MeetingPeopleCard } from "./MeetingPeopleCard";
import type { PageServices } from "./page-services";
import { VoicesReview } from "./VoicesReview";

export function TranscriptTab(props: { card: StoredCard; speakerName: string | undefined; services: PageServices }) {
  const { card, speakerName, services } = props;
  const [names, setNames] = useState<ClusterNames>({});

  const loadNames = useCallback(
    () =>
      services.invoke("db_get_meeting_cluster_names", { conversationId: card.id }).then(
        (answer) => setNames(readStoredNames(answer)),
        (e: unknown) => services.log("[Summary] db_get_meeting_cluster_names failed", errorText(e)),
      ),
    [card.id, services],
  );
  useEffect(() => {
    void loadNames();
  }, [loadNames]);

  const rows = useMemo(
    () => transcriptRows(card.transcript ?? [], names, speakerName),
    [card.transcript, names, speakerName],
  );

  return (
    <div className="bv-sp-tab">
      <VoicesReview card={card} services={services} onNamed={() => void loadNames()} />
      <MeetingPeopleCard conversationId={card.id} services={services} />
      <section className="bv-sp-transcript" aria-labelledby="bv-sp-transcript-title">
        <div className="bv-sp-section__head">
          <h2 id="bv-sp-transcript-title" className="bv-sp-section__title">
            Transcript
          </h2>
          <button
            type="button"
            className="bv-button bv-sp-small"
            disabled={rows.length === 0}
            onClick={() => void services.copy(transcriptCopyText(rows), "Transcript copied")}
          >
            Copy transcript
          </button>
        </div>
        <ol className="bv-sp-lines">
          {rows.map((row, i) =>
            row.divider ? (
              <li key={`${i}-${row.id}`} className="bv-sp-lines__divider">
                {row.text}
              </li>
            ) : (
              <li key={`${i}-${row.id}`} className="bv-sp-line">
                <span className="bv-sp-line__time">{row.elapsed}</span>
                <span className="bv-sp-line__speaker">{row.speaker}</span>
                <span className="bv-sp-line__text">{row.text}</span>
              </li>
            ),
          )}
        </ol>
      </section>
    </div>
  );
}

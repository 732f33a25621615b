// The "Summary" tab: the summary (or why there is none yet), with copying, editing with
// the offer to carry a corrected name over to the transcript, and regenerating.
import { useEffect, useRef, useState } from "react";
import type { StoredCard } from "../summary/card";
import { nonEmptyEntries } from "../summary/card";
import { hasSummary } from "./page-loader";
import type { PageServices } from "./page-services";
import { regenerateSummary } from "./regenerate";
import type { NameFix } from "./name-fix";
import {
  applyNameFixEverywhere,
  editNotices,
  fixedNotice,
  nameFixOfferMs,
  nameFixQuestion,
  saveEditedSummary,
} from "./summary-edits";
import { SummaryView } from "./SummaryView";

export function SummaryTab(props: {
  card: StoredCard;
  pending: boolean;
  speakerName: string | undefined;
  onCardChange: (card: StoredCard) => void;
  services: PageServices;
}) {
  const { card, pending, speakerName, onCardChange, services } = props;
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const [saving, setSaving] = useState(false);
  const [regenerating, setRegenerating] = useState(false);
  // The newest card, for a name fix applied a while after the edit.
  const latest = useRef(card);
  useEffect(() => {
    latest.current = card;
  }, [card]);

  const summary = hasSummary(card) ? (card.summary as string) : undefined;
  const busy = pending || saving || regenerating;

  const startEditing = () => {
    setDraft(card.summary ?? "");
    setEditing(true);
  };

  const applyFix = async (fix: NameFix) => {
    const fixed = await applyNameFixEverywhere(services.invoke, latest.current, fix, services.log);
    if (fixed === undefined) {
      services.notify(editNotices.fixFailed);
      return;
    }
    onCardChange(fixed);
    services.notify(fixedNotice(fix));
  };

  const save = async () => {
    setSaving(true);
    const outcome = await saveEditedSummary(services.invoke, card, draft, services.log);
    setSaving(false);
    if (outcome.kind === "failed") {
      services.notify(editNotices.saveFailed);
      return;
    }
    setEditing(false);
    if (outcome.kind === "unchanged") return;
    onCardChange(outcome.card);
    if (outcome.kind === "saved") {
      services.notify(editNotices.saved);
      return;
    }
    const { fix, places } = outcome;
    services.notify(
      { title: "Summary saved", description: nameFixQuestion(fix, places), variant: "success" },
      {
        duration: nameFixOfferMs,
        actionLabel: "Apply everywhere",
        onAction: () => void applyFix(fix),
        cancelLabel: "Keep summary only",
        onCancel: () => {},
      },
    );
  };

  const regenerate = async () => {
    setRegenerating(true);
    const outcome = await regenerateSummary({ invoke: services.invoke, log: services.log }, card, speakerName);
    if (outcome.card !== undefined) onCardChange(outcome.card);
    services.notify(outcome.notice);
    setRegenerating(false);
  };

  let body;
  if (editing) {
    body = (
      <div className="bv-sp-edit">
        <textarea
          className="bv-sp-input bv-sp-edit__text"
          aria-label="Edit summary"
          placeholder="Edit the summary…"
          value={draft}
          autoFocus
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape" && !saving) setEditing(false);
          }}
        />
        <p className="bv-sp-hint">
          Tip: fixing a name here can also be applied to the transcript, so it sticks after regenerating.
        </p>
        <div className="bv-sp-row bv-sp-row--end">
          <button type="button" className="bv-button bv-button--primary" disabled={saving} onClick={() => void save()}>
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
      </div>
    );
  } else if (pending) {
    body = (
      <div className="bv-sp-state" role="status">
        <span className="bv-spinner" aria-hidden="true" />
        <p className="bv-sp-state__title">Generating summary…</p>
      </div>
    );
  } else if (summary === undefined) {
    body = (
      <div className="bv-sp-state">
        <p className="bv-sp-state__title">Summary not available</p>
        {nonEmptyEntries(card.transcript).length === 0 && (
          <p className="bv-sp-state__text">This conversation has no transcript to summarize.</p>
        )}
      </div>
    );
  } else {
    body = <SummaryView summary={summary} services={services} />;
  }

  return (
    <div className="bv-sp-tab">
      {!editing && (
        <div className="bv-sp-toolbar">
          <button
            type="button"
            className="bv-button bv-sp-small"
            disabled={summary === undefined}
            onClick={() => summary !== undefined && void services.copy(summary, "Summary copied")}
          >
            Copy summary
          </button>
          <button type="button" className="bv-button bv-sp-small" disabled={busy} onClick={startEditing}>
            Edit summary
          </button>
          <button type="button" className="bv-button bv-sp-small" disabled={busy} onClick={() => void regenerate()}>
            {regenerating && <span className="bv-spinner" aria-hidden="true" />}
            {regenerating ? "Regenerating…" : "Regenerate summary"}
          </button>
        </div>
      )}
      {body}
    </div>
  );
}

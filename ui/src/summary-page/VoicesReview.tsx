// "Review Call Participants": each voice of the meeting nobody has named yet, with how
// much it spoke, a line of it and a box to name it; names the voice gave itself or the
// conversation suggests are offered.
import { useEffect, useMemo, useRef, useState } from "react";
import { voiceDisplayName } from "../live/transcript-prefix";
import type { StoredCard } from "../summary/card";
import { errorText } from "./card-write";
import type { ProposedName } from "./discourse";
import { hasVoiceLines } from "./discourse";
import { hasSummary } from "./page-loader";
import type { PageServices } from "./page-services";
import { claimVoice, listStagedVoices, suggestedByConversation } from "./voice-naming";
import type { VoiceFacts } from "./voices";
import { formatTalkTime, voiceFacts } from "./voices";

export function VoicesReview(props: { card: StoredCard; services: PageServices; onNamed: () => void }) {
  const { card, services, onNamed } = props;
  const [staged, setStaged] = useState<string[] | undefined>(undefined);
  const [namedAny, setNamedAny] = useState(false);
  const [proposals, setProposals] = useState<Map<string, ProposedName>>(new Map());
  const askedFor = useRef<number | undefined>(undefined);

  useEffect(() => {
    let current = true;
    listStagedVoices(services.invoke, card.id).then(
      (ids) => current && setStaged(ids),
      (e: unknown) => services.log("[Summary] list_staged_clusters failed", errorText(e)),
    );
    return () => {
      current = false;
    };
  }, [card.id, services]);

  // The conversation is asked once per transcript length, once there is a summary.
  const entries = useMemo(() => card.transcript ?? [], [card.transcript]);
  const summaryReady = hasSummary(card);
  useEffect(() => {
    if (staged === undefined || staged.length === 0 || !summaryReady || !hasVoiceLines(entries)) return;
    if (askedFor.current === entries.length) return;
    askedFor.current = entries.length;
    let current = true;
    void suggestedByConversation(services.invoke, card, staged, services.log).then((m) => current && setProposals(m));
    return () => {
      current = false;
    };
  }, [card, entries, services, staged, summaryReady]);

  if (staged === undefined || (staged.length === 0 && !namedAny)) return null;
  const facts = voiceFacts(entries, staged);
  const named = (clusterId: string) => {
    setStaged((list) => list?.filter((id) => id !== clusterId));
    setNamedAny(true);
    onNamed();
  };

  return (
    <section className="bv-card bv-sp-voices" aria-labelledby="bv-sp-voices-title">
      <h2 id="bv-sp-voices-title" className="bv-card__title">
        Review Call Participants
      </h2>
      {facts.length === 0 ? (
        <p className="bv-success">
          All new voices from this meeting have been named. They will be recognised automatically next time.
        </p>
      ) : (
        facts.map((f) => (
          <VoiceRow
            key={f.clusterId}
            facts={f}
            proposal={proposals.get(f.clusterId)}
            conversationId={card.id}
            services={services}
            onNamed={() => named(f.clusterId)}
          />
        ))
      )}
    </section>
  );
}

function VoiceRow(props: {
  facts: VoiceFacts;
  proposal: ProposedName | undefined;
  conversationId: string;
  services: PageServices;
  onNamed: () => void;
}) {
  const { facts, proposal, conversationId, services, onNamed } = props;
  const [name, setName] = useState("");
  const [touched, setTouched] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const shown = touched ? name : name || proposal?.name || "";
  const label = voiceDisplayName(facts.clusterId.toUpperCase());

  const save = async () => {
    const chosen = shown.trim();
    if (chosen === "") return;
    setSaving(true);
    setError(undefined);
    try {
      await claimVoice(services.invoke, conversationId, facts.clusterId, chosen);
      onNamed();
    } catch (e) {
      services.log("[Summary] claim_cluster_speaker failed", errorText(e));
      setError(errorText(e));
      setSaving(false);
    }
  };

  return (
    <div className="bv-sp-voice">
      <div className="bv-sp-voice__head">
        <span className="bv-sp-voice__label">{label}</span>
        <span className="bv-sp-voice__meta">
          {formatTalkTime(facts.talkMs)} · {facts.turns} {facts.turns === 1 ? "turn" : "turns"}
        </span>
      </div>
      {facts.quote !== "" && <blockquote className="bv-sp-voice__quote">“{facts.quote}”</blockquote>}
      {proposal !== undefined && (
        <p className="bv-sp-hint">
          {proposal.certainty} from the conversation
          {proposal.evidence !== undefined && <span className="bv-sp-voice__evidence">{proposal.evidence}</span>}
        </p>
      )}
      {facts.suggestion !== undefined && (
        <button
          type="button"
          className="bv-link bv-sp-voice__suggestion"
          onClick={() => {
            setName(facts.suggestion as string);
            setTouched(true);
          }}
        >
          Suggested: {facts.suggestion}
        </button>
      )}
      <form
        className="bv-sp-row"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <input
          className="bv-sp-input"
          aria-label={`${label} name`}
          placeholder="Enter name"
          value={shown}
          maxLength={64}
          onChange={(e) => {
            setName(e.target.value);
            setTouched(true);
          }}
        />
        <button type="submit" className="bv-button bv-button--primary" disabled={saving || shown.trim() === ""}>
          Save &amp; Remember
        </button>
      </form>
      {error !== undefined && (
        <p className="bv-sp-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

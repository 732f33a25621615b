// "Meeting participants": the meeting's main participant and its other participants, as
// notes the user keeps with the meeting.
import { useEffect, useState } from "react";
import { errorText } from "./card-write";
import type { MeetingPeople } from "./meeting-participants";
import { loadMeetingPeople, saveMeetingPeople, splitNames } from "./meeting-participants";
import type { PageServices } from "./page-services";

export function MeetingPeopleCard({ conversationId, services }: { conversationId: string; services: PageServices }) {
  const [main, setMain] = useState("");
  const [others, setOthers] = useState("");
  const [saved, setSaved] = useState<MeetingPeople>({ main: "", others: [] });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);

  const show = (people: MeetingPeople) => {
    setSaved(people);
    setMain(people.main);
    setOthers(people.others.join(", "));
  };

  useEffect(() => {
    let current = true;
    loadMeetingPeople(services.invoke, conversationId).then(
      (people) => current && show(people),
      (e: unknown) => services.log("[Summary] db_get_meeting_participants failed", errorText(e)),
    );
    return () => {
      current = false;
    };
  }, [conversationId, services]);

  const changed = main.trim() !== saved.main || splitNames(others).join("\n") !== saved.others.join("\n");
  const save = async () => {
    setSaving(true);
    setError(undefined);
    try {
      show(await saveMeetingPeople(services.invoke, conversationId, { main, others: splitNames(others) }));
    } catch (e) {
      services.log("[Summary] db_update_meeting_participants failed", errorText(e));
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="bv-card bv-sp-people" aria-labelledby="bv-sp-people-title">
      <h2 id="bv-sp-people-title" className="bv-card__title">
        Meeting participants
      </h2>
      <form
        className="bv-sp-people__form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="bv-sp-field">
          <span className="bv-sp-field__label">Main participant</span>
          <input className="bv-sp-input" value={main} maxLength={100} onChange={(e) => setMain(e.target.value)} />
          <span className="bv-sp-hint">Added during speaker verification. You can change it for this meeting.</span>
        </label>
        <label className="bv-sp-field">
          <span className="bv-sp-field__label">Other participants</span>
          <input className="bv-sp-input" value={others} onChange={(e) => setOthers(e.target.value)} />
          <span className="bv-sp-hint">
            Other participants are saved as notes and are not linked to transcript speakers or voice verification.
          </span>
        </label>
        <div className="bv-sp-row bv-sp-row--end">
          <button type="submit" className="bv-button" disabled={saving || !changed}>
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
        {error !== undefined && (
          <p className="bv-sp-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </section>
  );
}

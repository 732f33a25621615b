// The verified speaker of the live meeting, handed to the summary window: while a meeting
// captures and a verified speaker with a name is known, "meeting-speaker-verified"
// {conversationId, speakerName} goes to the summary window whenever the meeting, the
// speaker or the card changes, and a speaker with an id is linked to the meeting with
// `db_record_meeting_speaker`. The summary window's "query-meeting-speaker" is answered
// the same way. The speaker lives for one meeting: a new meeting clears it;
// "meeting-joined" and a new conversation also reset the back end's verification buffer
// (`reset_speaker_audio_buffer`).

export const speakerVerifiedEvent = "meeting-speaker-verified";
export const speakerQueryEvent = "query-meeting-speaker";
export const meetingJoinedEvent = "meeting-joined";
export const summaryLabel = "summary";

export interface VerifiedSpeaker {
  id?: string;
  name: string;
}

export interface MeetingOfSpeaker {
  capturing: boolean;
  // The meeting card's id.
  conversationId: string | undefined;
}

export interface VerifiedSpeakerDeps {
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
  log(line: string): void;
}

export interface VerifiedSpeakerHandoff {
  speaker(): VerifiedSpeaker | undefined;
  setMeeting(meeting: MeetingOfSpeaker): void;
  // Set when a resumed meeting's card names its verified speaker.
  setSpeaker(speaker: VerifiedSpeaker | undefined): void;
  // A new meeting.
  clear(): void;
  // A new conversation or a joined calendar meeting: the speaker and the back end's
  // verification buffer are forgotten.
  resetVerification(): void;
  dispose(): void;
}

export function createVerifiedSpeakerHandoff(deps: VerifiedSpeakerDeps): VerifiedSpeakerHandoff {
  let meeting: MeetingOfSpeaker = { capturing: false, conversationId: undefined };
  let speaker: VerifiedSpeaker | undefined;
  // What was last handed over, so that only changes are sent again.
  let sent: string | undefined;

  const announce = (conversationId: string, name: string) => {
    deps
      .emitTo(summaryLabel, speakerVerifiedEvent, { conversationId, speakerName: name })
      .catch((error: unknown) => deps.log(`[Speaker Verification] summary window not told: ${String(error)}`));
  };

  const current = () => {
    const name = speaker?.name.trim() ?? "";
    if (!meeting.capturing || meeting.conversationId === undefined || name === "") return undefined;
    return { conversationId: meeting.conversationId, name, id: speaker?.id };
  };

  const handOver = () => {
    const now = current();
    if (now === undefined) {
      sent = undefined;
      return;
    }
    const key = JSON.stringify([now.conversationId, now.name, now.id ?? null]);
    if (key === sent) return;
    sent = key;
    announce(now.conversationId, now.name);
    if (now.id === undefined || now.id === "") return;
    deps
      .invoke("db_record_meeting_speaker", { conversationId: now.conversationId, speakerId: now.id })
      .catch((error: unknown) => deps.log(`[Speaker Verification] meeting link not recorded: ${String(error)}`));
  };

  const clear = () => {
    speaker = undefined;
    handOver();
  };

  const resetVerification = () => {
    clear();
    deps
      .invoke("reset_speaker_audio_buffer", {})
      .catch((error: unknown) => deps.log(`[Speaker Verification] buffer not reset: ${String(error)}`));
  };

  const stops = [
    deps.subscribe(speakerQueryEvent, () => {
      const now = current();
      if (now !== undefined) announce(now.conversationId, now.name);
    }),
    deps.subscribe(meetingJoinedEvent, resetVerification),
  ];

  return {
    speaker: () => speaker,
    setMeeting(next) {
      meeting = { ...next };
      handOver();
    },
    setSpeaker(next) {
      speaker = next === undefined ? undefined : { ...next };
      handOver();
    },
    clear,
    resetVerification,
    dispose() {
      for (const stop of stops) stop();
    },
  };
}

import { describe, expect, it } from "vitest";
import type { VerifiedSpeakerHandoff } from "./verified-speaker";
import { createVerifiedSpeakerHandoff } from "./verified-speaker";

function handoffRig(link: () => Promise<unknown> = () => Promise.resolve(null), emit = () => Promise.resolve()) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const sent: { label: string; event: string; payload: unknown }[] = [];
  const links: Record<string, unknown>[] = [];
  const resets: string[] = [];
  const logs: string[] = [];
  const handoff: VerifiedSpeakerHandoff = createVerifiedSpeakerHandoff({
    emitTo: (label, event, payload) => {
      sent.push({ label, event, payload });
      return emit();
    },
    invoke: (cmd, args) => {
      if (cmd === "reset_speaker_audio_buffer") {
        resets.push(cmd);
        return Promise.resolve(null);
      }
      links.push(args);
      return link();
    },
    subscribe: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    log: (line) => logs.push(line),
  });
  const verified = () => sent.map((s) => [s.label, s.event, s.payload]);
  return { handoff, handlers, verified, links, logs, resets };
}

const told = (conversationId: string, speakerName: string) => [
  "summary",
  "meeting-speaker-verified",
  { conversationId, speakerName },
];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the verified-speaker hand-off", () => {
  it("tells the summary window and links the speaker once a capturing meeting has one", () => {
    const { handoff, verified, links } = handoffRig();
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    expect(verified()).toEqual([]);
    handoff.setMeeting({ capturing: true, conversationId: "sysaudio_conv_1" });
    expect(verified()).toEqual([told("sysaudio_conv_1", "Dana")]);
    expect(links).toEqual([{ conversationId: "sysaudio_conv_1", speakerId: "p1" }]);
  });

  it("sends again when the card or the speaker changes, not on a repeat", () => {
    const { handoff, verified, links } = handoffRig();
    handoff.setMeeting({ capturing: true, conversationId: "c1" });
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    handoff.setMeeting({ capturing: true, conversationId: "c1" });
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    handoff.setMeeting({ capturing: true, conversationId: "c2" });
    handoff.setSpeaker({ id: "p2", name: "Lena" });
    expect(verified()).toEqual([told("c1", "Dana"), told("c2", "Dana"), told("c2", "Lena")]);
    expect(links.map((l) => l.speakerId)).toEqual(["p1", "p1", "p2"]);
  });

  it.each<[string, { capturing: boolean; conversationId: string | undefined }, { id?: string; name: string }]>([
    ["not capturing", { capturing: false, conversationId: "c1" }, { id: "p1", name: "Dana" }],
    ["no card", { capturing: true, conversationId: undefined }, { id: "p1", name: "Dana" }],
    ["a blank name", { capturing: true, conversationId: "c1" }, { id: "p1", name: "  " }],
  ])("sends nothing with %s", (_, meeting, speaker) => {
    const { handoff, verified, links, handlers } = handoffRig();
    handoff.setMeeting(meeting);
    handoff.setSpeaker(speaker);
    handlers.get("query-meeting-speaker")?.(null);
    expect(verified()).toEqual([]);
    expect(links).toEqual([]);
  });

  it("a speaker without an id is announced but not linked", () => {
    const { handoff, verified, links } = handoffRig();
    handoff.setMeeting({ capturing: true, conversationId: "c1" });
    handoff.setSpeaker({ name: "Dana" });
    expect(verified()).toEqual([told("c1", "Dana")]);
    expect(links).toEqual([]);
  });

  it("answers the summary window's query while the meeting has a speaker", () => {
    const { handoff, verified, handlers } = handoffRig();
    handoff.setMeeting({ capturing: true, conversationId: "c1" });
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    handlers.get("query-meeting-speaker")?.(null);
    expect(verified()).toEqual([told("c1", "Dana"), told("c1", "Dana")]);
  });

  it("forgets the speaker when a meeting is joined or a new one starts", () => {
    const { handoff, handlers, verified, resets } = handoffRig();
    handoff.setMeeting({ capturing: true, conversationId: "c1" });
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    handlers.get("meeting-joined")?.({});
    expect(handoff.speaker()).toBeUndefined();
    expect(resets).toHaveLength(1);
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    handoff.clear();
    expect(handoff.speaker()).toBeUndefined();
    expect(resets).toHaveLength(1);
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    handoff.resetVerification();
    expect(resets).toHaveLength(2);
    handlers.get("query-meeting-speaker")?.(null);
    expect(verified()).toEqual([told("c1", "Dana"), told("c1", "Dana"), told("c1", "Dana")]);
  });

  it("logs a link or a message that failed", async () => {
    const { handoff, logs } = handoffRig(
      () => Promise.reject("database locked"),
      () => Promise.reject("no window labelled summary"),
    );
    handoff.setMeeting({ capturing: true, conversationId: "c1" });
    handoff.setSpeaker({ id: "p1", name: "Dana" });
    await settle();
    expect(logs).toContain("[Speaker Verification] meeting link not recorded: database locked");
    expect(logs).toContain("[Speaker Verification] summary window not told: no window labelled summary");
  });

  it("stops listening when disposed", () => {
    const { handoff, handlers } = handoffRig();
    handoff.dispose();
    expect(handlers.size).toBe(0);
  });
});

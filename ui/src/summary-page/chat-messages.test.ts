import { describe, expect, it } from "vitest";
import type { StoredMessage } from "../summary/card";
import { meetingChat, readChatMessages } from "./chat-messages";

const msg = (id: string, role: string, timestamp: number, source?: string, content = id): StoredMessage => ({
  id,
  role,
  content,
  timestamp,
  ...(source === undefined ? {} : { source }),
});

describe("readChatMessages", () => {
  it("keeps well-formed messages only", () => {
    expect(
      readChatMessages([
        { id: "a", role: "user", content: "Q", timestamp: 5, source: "meeting_assist" },
        { id: "b", role: "assistant", content: "A" },
        { id: 3, role: "user", content: "bad id" },
        null,
      ]),
    ).toEqual([msg("a", "user", 5, "meeting_assist", "Q"), msg("b", "assistant", 0, undefined, "A")]);
    expect(readChatMessages(null)).toEqual([]);
  });
});

describe("meetingChat", () => {
  it("merges the live chat with the card's summary chat in time order", () => {
    const live = [msg("l1", "user", 10, "meeting_assist"), msg("l2", "assistant", 11, "meeting_assist")];
    const card = {
      messages: [
        msg("bv-assistant-30", "assistant", 31, "summary_chat"),
        msg("bv-user-30", "user", 30, "summary_chat"),
        msg("l2", "assistant", 11, "summary_chat", "duplicate"),
        msg("meta", "system", 1),
        msg("line", "user", 2),
        // A transcript line's mirroring message is stored under the card's source too.
        msg("msg_3_user", "user", 3, "summary_chat", "[Mic] hello"),
        msg("bv-assistant-40", "assistant", 40, "summary_chat", " "),
      ],
    };
    expect(meetingChat(live, card).map((m) => m.id)).toEqual(["l1", "l2", "bv-user-30", "bv-assistant-30"]);
    expect(meetingChat(live, card)[1]?.content).toBe("l2");
    expect(meetingChat([], undefined)).toEqual([]);
  });
});

import { afterEach, describe, expect, it } from "vitest";
import type { MeetingRuntime } from "../../meeting/runtime";
import { testShell } from "../../test-shell";
import { lumivarEnabledKey } from "../enabled";
import { FakeWeb } from "./fake-browser";
import { meetingPagesKey, readPages, writePages } from "./meeting-pages";
import { followMeetingPages, meetingIdOf } from "./window-browser";

afterEach(() => {
  localStorage.removeItem(meetingPagesKey);
  localStorage.removeItem(lumivarEnabledKey);
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// The part of a window's meeting the browser reads: whether it is captured, its card,
// and the change notifications.
function fakeMeeting() {
  const listeners = new Set<() => void>();
  const meeting = {
    capturing: false,
    card: undefined as { id: string } | undefined,
    runtime: {
      controller: {
        view: () => ({ capturing: meeting.capturing }),
        get card() {
          return meeting.card;
        },
        subscribe: (listener: () => void) => {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
      },
    } as unknown as MeetingRuntime,
    set(capturing: boolean, card?: string) {
      meeting.capturing = capturing;
      meeting.card = card === undefined ? undefined : { id: card };
      for (const listener of [...listeners]) listener();
    },
  };
  return meeting;
}

describe("meetingIdOf", () => {
  it.each([
    [false, "card-1", null],
    [true, "card-1", "card-1"],
    [true, "", null],
    [true, undefined, null],
  ])("capturing %s with card %j is meeting %j", (capturing, card, id) => {
    const meeting = fakeMeeting();
    meeting.set(capturing, card);
    expect(meetingIdOf(meeting.runtime)).toBe(id);
  });
});

describe("followMeetingPages", () => {
  it("restores a resumed meeting's pages, saves them when it stops, and forgets them at sign-out", async () => {
    const t = testShell("main");
    const web = new FakeWeb(t.fake);
    const meeting = fakeMeeting();
    t.shell.store.set(meetingPagesKey, writePages([{ id: "card-1", urls: ["https://a.example/"], at: 1 }]));
    const pages = followMeetingPages(t.shell, meeting.runtime);
    // Asking again, as the section does, follows the meeting once.
    expect(followMeetingPages(t.shell, meeting.runtime)).toBe(pages);
    meeting.set(true, "card-1");
    meeting.set(true, "card-1");
    await settle();
    await settle();
    expect(web.calls("web_open")).toEqual([{ url: "https://a.example/" }]);
    expect(readPages(t.shell.store.get(meetingPagesKey))).toEqual([]);
    web.change("lumivar-web-tab-1", { url: "https://a.example/next" });
    meeting.set(false, "card-1");
    await settle();
    await settle();
    expect(web.calls("web_tabs")).toHaveLength(1);
    expect(readPages(t.shell.store.get(meetingPagesKey)).map((e) => [e.id, e.urls])).toEqual([
      ["card-1", ["https://a.example/next"]],
    ]);
    expect(web.tabs).toEqual([]);
    t.fake.sendEvent("auth:logged_out");
    expect(t.shell.store.get(meetingPagesKey)).toBeNull();
  });

  it("leaves saved pages closed while Lumivar is off", async () => {
    const t = testShell("main");
    const web = new FakeWeb(t.fake);
    const meeting = fakeMeeting();
    t.shell.store.set(lumivarEnabledKey, "false");
    t.shell.store.set(meetingPagesKey, writePages([{ id: "card-2", urls: ["https://a.example/"], at: 1 }]));
    followMeetingPages(t.shell, meeting.runtime);
    meeting.set(true, "card-2");
    await settle();
    expect(web.calls("web_open")).toEqual([]);
  });
});

import { describe, expect, it, vi } from "vitest";
import type { JoinDeps } from "./join";
import { joinMeeting, openUrlCommand } from "./join";
import { calendarEvent } from "./test-events";

const attendees = [{ email: "dana@example.com", name: "Dana", response: "accepted" }];
const event = calendarEvent({ title: "Roadmap", meet_link: "https://meet.example.com/abc", attendees });

function deps(fail: string[] = [], fields: Partial<JoinDeps> = {}) {
  const steps: unknown[][] = [];
  const failing = (name: string, value?: unknown) => () => {
    if (fail.includes(name)) return Promise.reject(new Error(`${name} failed`));
    return Promise.resolve(value);
  };
  const log = vi.fn();
  const d: JoinDeps = {
    desktop: true,
    invoke: (cmd, args) => (steps.push(["invoke", cmd, args]), failing("open")()),
    openTab: (url) => void steps.push(["tab", url]),
    emit: (name, payload) => (steps.push(["emit", name, payload]), failing(name)().then(() => undefined)),
    userEmail: failing("email", "me@example.com") as () => Promise<string>,
    showAssistBar: () => (steps.push(["show"]), failing("show")().then(() => undefined)),
    log,
    ...fields,
  };
  return { d, steps, log };
}

describe("joinMeeting", () => {
  it("opens the link through the desktop shell, announces the meeting, starts it and shows the assist bar", async () => {
    const { d, steps, log } = deps();
    await joinMeeting(event, d);
    expect(steps).toEqual([
      ["invoke", openUrlCommand, { url: "https://meet.example.com/abc" }],
      ["emit", "meeting-joined", { attendees, title: "Roadmap", userEmail: "me@example.com" }],
      ["emit", "toggle-system-audio", {}],
      ["show"],
    ]);
    expect(log).not.toHaveBeenCalled();
  });

  it("opens a browser tab outside the desktop shell", async () => {
    const { d, steps } = deps([], { desktop: false });
    await joinMeeting(event, d);
    expect(steps[0]).toEqual(["tab", "https://meet.example.com/abc"]);
  });

  it("opens nothing for an event without a link", async () => {
    const { d, steps } = deps();
    await joinMeeting({ ...event, meet_link: "  " }, d);
    expect(steps.map((s) => s[1])).toEqual(["meeting-joined", "toggle-system-audio", undefined]);
  });

  it.each([["open"], ["meeting-joined"], ["toggle-system-audio"], ["show"]])(
    "logs a failure of %s and still runs every other step",
    async (step) => {
      const { d, steps, log } = deps([step]);
      await joinMeeting(event, d);
      expect(steps).toHaveLength(4);
      expect(log).toHaveBeenCalledTimes(1);
    },
  );

  it("announces the meeting with an empty e-mail when the user cannot be read", async () => {
    const { d, steps, log } = deps(["email"]);
    await joinMeeting(event, d);
    expect(steps[1]).toEqual(["emit", "meeting-joined", { attendees, title: "Roadmap", userEmail: "" }]);
    expect(log).toHaveBeenCalledTimes(1);
  });
});

import { describe, expect, it, vi } from "vitest";
import { meetingRuntime } from "../meeting/runtime";
import type { SpeakerRevision } from "../live/speaker-revisions";
import { testShell } from "../test-shell";
import { settle } from "./fake-deps";
import { meetingPiDeps } from "./shell-deps";

describe("the window's dependencies", () => {
  it("hands listeners the event's payload until they unlisten", async () => {
    const t = testShell("main");
    const deps = meetingPiDeps(t.shell);
    const received: unknown[] = [];
    const unlisten = await deps.listen("meeting_pi_event", (payload) => received.push(payload));
    t.fake.sendEvent("meeting_pi_event", { requestId: "r1", type: "text_delta", delta: "Hi" });
    unlisten();
    t.fake.sendEvent("meeting_pi_event", { requestId: "r1", type: "text_delta", delta: "again" });
    expect(received).toEqual([{ requestId: "r1", type: "text_delta", delta: "Hi" }]);
  });

  it("writes log lines and reports to the application log", async () => {
    const t = testShell("main", { dev_log: null });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const deps = meetingPiDeps(t.shell);
    deps.log("[MeetingPi] completed requestId=r1 elapsedMs=5");
    deps.report("meeting_context", "record_refused", { source: "usage" });
    await settle();
    expect(t.fake.invokesOf("dev_log").map((i) => i.args.line)).toEqual([
      "[MeetingPi] completed requestId=r1 elapsedMs=5",
      '[Problem] flow=meeting_context code=record_refused {"source":"usage"}',
    ]);
    expect(info).toHaveBeenCalledWith("[MeetingPi] completed requestId=r1 elapsedMs=5");
  });

  it("reads the output language, English when unset, and the database user", async () => {
    const t = testShell("main", { warm_user_read_conn: null });
    const deps = meetingPiDeps(t.shell);
    localStorage.removeItem("output_language");
    expect(deps.outputLanguage()).toBe("en");
    localStorage.setItem("output_language", "roman_ur");
    expect(deps.outputLanguage()).toBe("roman_ur");
    localStorage.removeItem("output_language");
    expect(deps.currentUserId()).toBeNull();
    await t.shell.dbUser.set("db-user-7");
    expect(deps.currentUserId()).toBe("db-user-7");
  });

  it("finds the newest speaker revision the live transcript holds for a line", () => {
    const t = testShell("main");
    const deps = meetingPiDeps(t.shell);
    const feed = meetingRuntime(t.shell).transcript.journalFeed;
    const revision = (n: number) => ({ type: "speaker_revision", revision: n }) as unknown as SpeakerRevision;
    feed.set("line-1", [revision(1), revision(2)]);
    expect(deps.speakerRevisionFor("line-1")).toEqual(revision(2));
    expect(deps.speakerRevisionFor("line-2")).toBeUndefined();
  });
});

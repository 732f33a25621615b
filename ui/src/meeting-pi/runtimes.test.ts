import { describe, expect, it, vi } from "vitest";
import { deferred, fakeDeps, settle } from "./fake-deps";
import { createPiRuntimes } from "./runtimes";

let sessions = 0;
const mode = { modeId: "mode-1", modePrompt: "Be brief." };

function runtimesRig() {
  const deps = fakeDeps();
  const runtimes = createPiRuntimes(deps, mode);
  return { deps, runtimes };
}

const session = (resume = false) => ({ meetingId: `session-${++sessions}`, resume });

describe("live runtime", () => {
  it("is made and started for a session, kept for the same id and replaced for a new one", async () => {
    const { deps, runtimes } = runtimesRig();
    expect(runtimes.live()).toBeNull();
    const first = session();
    runtimes.setLive(first);
    const live = runtimes.live();
    expect(live).toMatchObject({ meetingId: first.meetingId, contextKind: "live_meeting" });
    await settle();
    expect(deps.lines).toContain(
      `[MeetingPiTiming] prewarm_started contextKind=live_meeting meetingId=${first.meetingId}`,
    );
    runtimes.setLive({ ...first, resume: true });
    expect(runtimes.live()).toBe(live);

    const second = session(true);
    runtimes.setLive(second);
    expect(runtimes.live()?.meetingId).toBe(second.meetingId);
    await settle();
    expect(deps.callsOf("meeting_pi_end")).toEqual([{ meetingId: first.meetingId, journalId: live?.journalId }]);
    expect(deps.callsOf("restore_meeting_context_journal")).toEqual([
      { meetingId: second.meetingId, journalId: runtimes.live()?.journalId },
    ]);
  });

  it("a replaced runtime's answer fails as a context change", async () => {
    const { deps, runtimes } = runtimesRig();
    const prompt = deferred<string>();
    deps.on("meeting_pi_prompt", () => prompt.promise);
    runtimes.setLive(session());
    const old = runtimes.live();
    const answer = (async () => {
      for await (const piece of old?.answer("q", {}, "user-1-1", []) ?? []) void piece;
    })();
    await settle();
    runtimes.setLive(session());
    prompt.resolve("late");
    await expect(answer).rejects.toThrow("Meeting assistant context changed; please retry");
  });

  it("null disposes it", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setLive(session());
    runtimes.setLive(null);
    expect(runtimes.live()).toBeNull();
    await settle();
    expect(deps.callsOf("meeting_pi_end")).toHaveLength(1);
    expect(deps.callsOf("end_meeting_context_journal")).toHaveLength(1);
  });
});

describe("general runtime", () => {
  it.each([
    ["signed out", null, true, "Please sign in to use chat"],
    ["inactive", "user-1", false, "General chat is not active"],
  ])("refuses when %s", (_name, user, active, message) => {
    const { deps, runtimes } = runtimesRig();
    deps.user = user;
    runtimes.setGeneralActive(active);
    expect(() => runtimes.general()).toThrow(message);
  });

  it("is made once on first use, with a random meeting id", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setGeneralActive(true);
    const general = runtimes.general();
    expect(runtimes.general()).toBe(general);
    expect(general.contextKind).toBe("general");
    expect(general.meetingId).toMatch(/^uuid-/);
    await settle();
    expect(deps.lines).toContain(
      `[MeetingPiTiming] prewarm_started contextKind=general meetingId=${general.meetingId}`,
    );
  });

  it("is replaced when another user uses it", () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setGeneralActive(true);
    const first = runtimes.general();
    deps.user = "user-2";
    const second = runtimes.general();
    expect(second).not.toBe(first);
    expect(deps.callsOf("meeting_pi_end")).toEqual([{ meetingId: first.meetingId, journalId: first.journalId }]);
  });

  it("going inactive aborts the running answer", async () => {
    const { deps, runtimes } = runtimesRig();
    deps.on("meeting_pi_prompt", () => new Promise(() => {}));
    runtimes.setGeneralActive(true);
    const gen = runtimes.general().answer("q", {}, "user-1-1", []);
    void gen.next();
    await settle();
    expect(deps.callsOf("meeting_pi_prompt")).toHaveLength(1);
    runtimes.setGeneralActive(false);
    expect(deps.callsOf("meeting_pi_abort")).toHaveLength(1);
  });

  it("activation refreshes the sources at once, records the chat's messages and flushes", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setGeneralActive(true);
    const general = runtimes.general();
    await general.start();
    runtimes.setGeneralActive(false);
    deps.calls.length = 0;
    runtimes.setGeneralActive(true, [{ id: "user-9-1", role: "user", content: "Earlier question" }]);
    await settle();
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([{ modeId: "mode-1" }]);
    expect(deps.appended().map((e) => e.eventId)).toEqual(["user-9-1"]);
  });

  it("logs a failed flush on activation", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { deps, runtimes } = runtimesRig();
    runtimes.setGeneralActive(true);
    await runtimes.general().start();
    runtimes.setGeneralActive(false);
    deps.on("append_meeting_context_journal", () => {
      throw "Unauthorized";
    });
    runtimes.setGeneralActive(true, [{ id: "user-9-1", role: "user", content: "q" }]);
    await settle();
    expect(deps.lines).toContain("[GeneralPi] context sync failed: Unauthorized");
  });

  it("activation before first use makes nothing", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setGeneralActive(true, [{ id: "user-9-1", role: "user", content: "q" }]);
    await settle();
    expect(deps.calls).toEqual([]);
  });

  it("a reset makes the next use start a new runtime", () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setGeneralActive(true);
    const first = runtimes.general();
    runtimes.resetGeneral();
    expect(runtimes.general()).not.toBe(first);
    expect(deps.callsOf("meeting_pi_end")).toHaveLength(1);
  });
});

describe("both runtimes", () => {
  it("follow the mode", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setLive(session());
    runtimes.setGeneralActive(true);
    runtimes.general();
    await settle();
    runtimes.setMode("mode-2", "Be thorough.");
    await settle();
    const prompts = deps.appended().filter((e) => e.source === "mode_prompt");
    expect(prompts.map((e) => e.content)).toEqual(["Be brief.", "Be brief.", "Be thorough.", "Be thorough."]);
    runtimes.setLive(session());
    await settle();
    expect(
      deps
        .appended()
        .filter((e) => e.source === "mode_prompt")
        .at(-1)?.content,
    ).toBe("Be thorough.");
  });

  it("go away when the user changes, and only then", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setLive(session());
    runtimes.setGeneralActive(true);
    const general = runtimes.general();
    runtimes.userChanged("user-1");
    expect(runtimes.live()).not.toBeNull();
    deps.user = "user-2";
    runtimes.userChanged("user-2");
    expect(runtimes.live()).toBeNull();
    expect(runtimes.general()).not.toBe(general);
    await settle();
    expect(deps.callsOf("meeting_pi_end")).toHaveLength(2);
  });

  it("dispose ends both and refuses further use", async () => {
    const { deps, runtimes } = runtimesRig();
    runtimes.setLive(session());
    runtimes.setGeneralActive(true);
    runtimes.general();
    runtimes.dispose();
    runtimes.setLive(session());
    expect(runtimes.live()).toBeNull();
    expect(() => runtimes.general()).toThrow("General chat is not active");
    await settle();
    expect(deps.callsOf("meeting_pi_end")).toHaveLength(2);
  });
});

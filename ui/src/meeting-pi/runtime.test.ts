import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeDeps, settle, type FakeDeps } from "./fake-deps";
import { createMeetingPiRuntime } from "./runtime";
import type { MeetingPiRuntime, PiAnswerOptions, RuntimeInput } from "./types";

let meetings = 0;

function runtimeRig(o: Partial<RuntimeInput> & { deps?: FakeDeps } = {}) {
  const deps = o.deps ?? fakeDeps();
  const state = { current: true };
  const meetingId = o.meetingId ?? `meeting-${++meetings}`;
  const runtime = createMeetingPiRuntime(deps, {
    meetingId,
    contextKind: o.contextKind ?? "live_meeting",
    modeId: o.modeId ?? "mode-1",
    modePrompt: o.modePrompt ?? "Be brief.",
    resume: o.resume ?? false,
    isCurrent: () => state.current,
  });
  return { deps, runtime, state, meetingId };
}

// Prompts the test answers itself: each call gets its own deferred final text.
function prompts(deps: FakeDeps) {
  const calls: { args: Record<string, unknown>; final: ReturnType<typeof deferred<string>> }[] = [];
  deps.on("meeting_pi_prompt", (args) => {
    const final = deferred<string>();
    calls.push({ args, final });
    return final.promise;
  });
  const requestId = (i = calls.length - 1) => calls[i]?.args.requestId as string;
  return { calls, requestId };
}

// Reads an answer in the background.
function reading(gen: AsyncGenerator<string>) {
  const pieces: string[] = [];
  const done = (async () => {
    for await (const piece of gen) pieces.push(piece);
  })();
  return { pieces, done };
}

const ask = (runtime: MeetingPiRuntime, options: PiAnswerOptions = {}, id = "user-1-1", partials: string[] = []) =>
  reading(runtime.answer("What did they decide?", options, id, partials));

const delta = (requestId: string, text: string) => ({ requestId, type: "text_delta", delta: text });

afterEach(() => {
  vi.useRealTimers();
});

describe("start", () => {
  it("records the mode prompt, prepares the mode's sources and syncs the worker", async () => {
    const { deps, runtime, meetingId } = runtimeRig();
    await runtime.start();
    expect(deps.lines[0]).toBe(`[MeetingPiTiming] prewarm_started contextKind=live_meeting meetingId=${meetingId}`);
    expect(deps.lines.at(-1)).toMatch(/^\[MeetingPiTiming\] prewarm_complete elapsedMs=0 contextChars=\d+$/);
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([{ modeId: "mode-1" }]);
    expect(deps.appended()).toEqual([
      { source: "mode_prompt", eventId: "uuid-2", timestamp: 1000, content: "Be brief." },
    ]);
    expect(deps.callsOf("meeting_pi_sync").length).toBeGreaterThan(0);
    expect(deps.callsOf("meeting_pi_abort")).toEqual([]);
  });

  it("a failed preparation fails answers until a refresh succeeds", async () => {
    const { deps, runtime } = runtimeRig();
    deps.on("prepare_mode_context_workspace", () => {
      throw "could not write the mode workspace";
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await runtime.start();
    expect(deps.lines.some((l) => l.startsWith("[MeetingPiTiming] prewarm_failed"))).toBe(true);
    await expect(ask(runtime).done).rejects.toThrow("could not write the mode workspace");
    expect(deps.callsOf("meeting_pi_prompt")).toEqual([]);

    deps.on("prepare_mode_context_workspace", () => ({ revision: "sources-2" }));
    runtime.refreshSources(0);
    await expect(ask(runtime, {}, "user-2-2").done).resolves.toBeUndefined();
  });
});

describe("answer", () => {
  it("streams the request's text and ends with the part of the final answer not yet given", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const answer = ask(runtime);
    await settle();
    const id = p.requestId();
    deps.emit("meeting_pi_event", delta(id, "The team "));
    deps.emit("meeting_pi_event", delta("another-request", "ignored"));
    deps.emit("meeting_pi_event", delta(id, "agreed"));
    await settle();
    expect(answer.pieces).toEqual(["The team ", "agreed"]);
    p.calls[0]?.final.resolve("The team agreed to ship on Friday.");
    await answer.done;
    expect(answer.pieces.join("")).toBe("The team agreed to ship on Friday.");
    expect(deps.lines.filter((l) => l.startsWith("[MeetingPi] "))).toEqual([
      `[MeetingPi] first_text requestId=${id} elapsedMs=0`,
      `[MeetingPi] completed requestId=${id} elapsedMs=0`,
    ]);
  });

  it("gives nothing more when the final answer does not begin with what was streamed", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const answer = ask(runtime);
    await settle();
    deps.emit("meeting_pi_event", delta(p.requestId(), "Draft"));
    await settle();
    p.calls[0]?.final.resolve("Something else entirely");
    await answer.done;
    expect(answer.pieces).toEqual(["Draft"]);
  });

  it("sends the prompt with the chat's context", async () => {
    const { deps, runtime, meetingId } = runtimeRig();
    const p = prompts(deps);
    const answer = ask(runtime, {
      action: "recap",
      recentWords: "we should ship",
      accountName: "  Acme Ltd ",
      userProfile: { name: " Dana ", role: "sales" },
      images: ["aGVsbG8="],
    });
    await settle();
    expect(p.calls[0]?.args).toEqual({
      meetingId,
      journalId: runtime.journalId,
      requestId: p.requestId(),
      prompt: "What did they decide?",
      action: "recap",
      userInstruction: "we should ship",
      outputLanguage: "de",
      imagesBase64: ["aGVsbG8="],
      userName: "Dana",
      accountName: "Acme Ltd",
    });
    p.calls[0]?.final.resolve("");
    await answer.done;
  });

  it.each([
    ["no options at all", {}],
    ["blank texts", { recentWords: "  ", accountName: " ", userProfile: { name: "   " }, images: [] }],
    ["a profile without a name", { userProfile: { role: "sales" } }],
    ["a profile that is not an object", { userProfile: "Dana" }],
  ])("sends null for what is missing: %s", async (_name, options: PiAnswerOptions) => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const answer = ask(runtime, options);
    await settle();
    expect(p.calls[0]?.args).toMatchObject({
      action: null,
      userInstruction: null,
      imagesBase64: null,
      userName: null,
      accountName: null,
    });
    p.calls[0]?.final.resolve("");
    await answer.done;
  });

  it("records the partial lines, the screen and the question before the prompt, and owns the question", async () => {
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    const appendedBefore = deps.appended().length;
    const p = prompts(deps);
    const answer = ask(runtime, { images: ["a", "b"] }, "user-5-2", [
      "  [R1] so the plan ",
      "[R1] so the plan",
      "",
      "[Mic] and",
    ]);
    await settle();
    expect(p.calls).toHaveLength(1);
    expect(deps.appended().slice(appendedBefore)).toEqual([
      { source: "transcript_partial", eventId: "user-5-2.partial", timestamp: 1000, content: "[R1] so the plan" },
      { source: "transcript_partial", eventId: "user-5-2.partial.1", timestamp: 1000, content: "[Mic] and" },
      {
        source: "attachment_reference",
        eventId: "user-5-2.screen",
        timestamp: 1000,
        content: '{"kind":"screenshot","count":2}',
        attachmentVersion: "user-5-2",
      },
      { source: "typed_question", eventId: "user-5-2", timestamp: 1000, content: "What did they decide?" },
    ]);
    expect(deps.callsOf("meeting_pi_sync").at(-1)?.ownedEventIds).toEqual(["user-5-2"]);
    p.calls[0]?.final.resolve("ok");
    await answer.done;
  });

  it("passes usage and steps on, and records the turn's usage once", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const metadata: unknown[] = [];
    const steps: unknown[] = [];
    const answer = ask(runtime, { onMetadata: (m) => metadata.push(m), onStep: (s) => steps.push(s) });
    await settle();
    const id = p.requestId();
    deps.emit("meeting_pi_event", { requestId: id, type: "step", step: { kind: "search", label: "notes" } });
    deps.emit("meeting_pi_event", { requestId: id, type: "metadata", usage: { input: 10 } });
    deps.emit("meeting_pi_event", { requestId: id, type: "metadata", usage: { input: 12 } });
    deps.emit("meeting_pi_event", { requestId: "other", type: "metadata", usage: { input: 99 } });
    p.calls[0]?.final.resolve("done");
    await answer.done;
    expect(steps).toEqual([{ kind: "search", label: "notes" }]);
    expect(metadata).toEqual([{ usage: { input: 10 } }, { usage: { input: 12 } }]);
    expect(deps.appended().filter((e) => e.source === "usage")).toEqual([
      { source: "usage", eventId: `${id}.usage`, timestamp: 1000, content: '{"input":10}' },
    ]);
  });

  it("cancelled before the prompt is sent: no prompt, no abort", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const controller = new AbortController();
    const answer = ask(runtime, { signal: controller.signal });
    controller.abort();
    await expect(answer.done).rejects.toThrow("Meeting request cancelled");
    await settle();
    expect(p.calls).toEqual([]);
    expect(deps.callsOf("meeting_pi_abort")).toEqual([]);
  });

  it("cancelled while the prompt runs: the worker's turn is aborted", async () => {
    const { deps, runtime, meetingId } = runtimeRig();
    const p = prompts(deps);
    const controller = new AbortController();
    const answer = ask(runtime, { signal: controller.signal });
    await settle();
    deps.emit("meeting_pi_event", delta(p.requestId(), "Partial"));
    await settle();
    controller.abort();
    await expect(answer.done).rejects.toThrow("Meeting request cancelled");
    expect(answer.pieces).toEqual(["Partial"]);
    expect(deps.callsOf("meeting_pi_abort")).toEqual([{ meetingId, journalId: runtime.journalId }]);
    expect(deps.lines.at(-1)).toBe(`[MeetingPi] failed_or_cancelled requestId=${p.requestId()} elapsedMs=0`);
  });

  it("logs a failed abort of the worker's turn", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    deps.on("meeting_pi_abort", () => {
      throw "worker gone";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const controller = new AbortController();
    const answer = ask(runtime, { signal: controller.signal });
    await settle();
    expect(p.calls).toHaveLength(1);
    controller.abort();
    await expect(answer.done).rejects.toThrow("Meeting request cancelled");
    await settle();
    expect(deps.lines).toContain("[MeetingPi] Native cancellation failed: worker gone");
    expect(warn).toHaveBeenCalled();
  });

  it("a reader that stops early aborts the running turn", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const gen = runtime.answer("q", {}, "user-1-1", []);
    const first = gen.next();
    await settle();
    deps.emit("meeting_pi_event", delta(p.requestId(), "Hi"));
    expect(await first).toEqual({ value: "Hi", done: false });
    await gen.return(undefined);
    expect(deps.callsOf("meeting_pi_abort")).toHaveLength(1);
  });

  it("runs one prompt at a time", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const first = ask(runtime, {}, "user-1-1");
    const second = ask(runtime, {}, "user-2-2");
    await settle();
    expect(p.calls.map((c) => c.args.prompt)).toHaveLength(1);
    p.calls[0]?.final.resolve("one");
    await first.done;
    await settle();
    expect(p.calls).toHaveLength(2);
    p.calls[1]?.final.resolve("two");
    await second.done;
    expect([first.pieces, second.pieces]).toEqual([["one"], ["two"]]);
  });

  it("an append that fails for another reason than a refused record fails the answer before the prompt", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    await runtime.start();
    deps.on("append_meeting_context_journal", () => {
      throw "meeting context unavailable";
    });
    await expect(ask(runtime).done).rejects.toThrow("meeting context unavailable");
    expect(p.calls).toEqual([]);
  });

  it("fails with the command's text when the prompt fails", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const answer = ask(runtime);
    await settle();
    p.calls[0]?.final.reject("Meeting Pi worker exited");
    await expect(answer.done).rejects.toThrow("Meeting Pi worker exited");
    expect(deps.callsOf("meeting_pi_abort")).toEqual([]);
  });

  it.each([
    ["no longer current", (r: ReturnType<typeof runtimeRig>) => (r.state.current = false)],
    ["another user signed in", (r: ReturnType<typeof runtimeRig>) => (r.deps.user = "user-2")],
    ["signed out", (r: ReturnType<typeof runtimeRig>) => (r.deps.user = null)],
    ["disposed", (r: ReturnType<typeof runtimeRig>) => void r.runtime.dispose()],
  ])("a runtime %s before the answer fails it as a context change", async (_name, change) => {
    const rig = runtimeRig();
    const p = prompts(rig.deps);
    await rig.runtime.start();
    change(rig);
    await expect(ask(rig.runtime).done).rejects.toThrow("Meeting assistant context changed; please retry");
    expect(p.calls).toEqual([]);
  });

  it("a runtime that goes away while the answer streams fails it as a context change", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    deps.on("meeting_pi_end", () => {
      p.calls[0]?.final.reject("Meeting Pi session ended");
      return null;
    });
    const answer = ask(runtime);
    await settle();
    deps.emit("meeting_pi_event", delta(p.requestId(), "Half"));
    await settle();
    void runtime.dispose();
    await expect(answer.done).rejects.toThrow("Meeting assistant context changed; please retry");
  });

  it("abort() aborts a running prompt and nothing otherwise", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    runtime.abort();
    expect(deps.callsOf("meeting_pi_abort")).toEqual([]);
    const answer = ask(runtime);
    await settle();
    runtime.abort();
    expect(deps.callsOf("meeting_pi_abort")).toHaveLength(1);
    p.calls[0]?.final.resolve("");
    await answer.done;
    runtime.abort();
    expect(deps.callsOf("meeting_pi_abort")).toHaveLength(1);
  });
});

describe("messages and answers", () => {
  it("records each finished message once, skipping empty ones and the question already asked", async () => {
    const { deps, runtime } = runtimeRig();
    const p = prompts(deps);
    const answer = ask(runtime, {}, "user-1-1");
    await settle();
    p.calls[0]?.final.resolve("Friday.");
    await answer.done;
    runtime.syncMessages([
      { id: "user-1-1", role: "user", content: "Assist" },
      { id: "assistant-1-1", role: "assistant", content: "Friday." },
      { id: "user-2-2", role: "user", content: "   " },
    ]);
    runtime.syncMessages([{ id: "assistant-1-1", role: "assistant", content: "Friday." }]);
    await runtime.flush();
    const messages = deps
      .appended()
      .filter((e) => e.source === "typed_question" || e.source === "assistant_generation");
    expect(messages.map((e) => [e.source, e.eventId, e.content])).toEqual([
      ["typed_question", "user-1-1", "What did they decide?"],
      ["assistant_generation", "assistant-1-1", "Friday."],
    ]);
  });

  it("records an answer as owned and flushes it", async () => {
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    await runtime.recordAnswer("Ship Friday.", "assistant-3-1");
    expect(deps.appended().at(-1)).toEqual({
      source: "assistant_generation",
      eventId: "assistant-3-1",
      timestamp: 1000,
      content: "Ship Friday.",
    });
    expect(deps.callsOf("meeting_pi_sync").at(-1)?.ownedEventIds).toEqual(["assistant-3-1"]);
  });

  it("a disposed runtime refuses to record or flush", async () => {
    const { runtime } = runtimeRig();
    await runtime.dispose();
    await expect(runtime.recordAnswer("x", "assistant-1-1")).rejects.toThrow("Meeting agent session is disposed");
    await expect(runtime.flush()).rejects.toThrow("Meeting agent session is disposed");
  });

  it("appends the transcript's changes with the live meeting's waiting speaker revisions", async () => {
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    runtime.syncTranscript([{ id: "l1", text: "[R1] ship it", timestamp: 50 }]);
    deps.revisions.set("l1", { revision: 1, new: { label: "R2" } });
    runtime.syncTranscript([{ id: "l1", text: "[R2] ship it", timestamp: 50 }]);
    await runtime.flush();
    expect(
      deps
        .appended()
        .slice(-2)
        .map((e) => e.eventId),
    ).toEqual(["l1", "l1.speaker.1"]);
  });
});

describe("mode", () => {
  it("a repeated mode changes nothing; a new one aborts the prompt, is recorded and prepared at once", async () => {
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    const p = prompts(deps);
    const answer = ask(runtime);
    await settle();
    runtime.updateMode("mode-1", "  Be brief.  ");
    expect(deps.callsOf("meeting_pi_abort")).toEqual([]);
    runtime.updateMode("mode-2", "   ");
    expect(deps.callsOf("meeting_pi_abort")).toHaveLength(1);
    await settle();
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([{ modeId: "mode-1" }, { modeId: "mode-2" }]);
    expect(
      deps
        .appended()
        .filter((e) => e.source === "mode_prompt")
        .map((e) => e.content),
    ).toEqual(["Be brief.", "(none)"]);
    expect(deps.callsOf("meeting_pi_sync").at(-1)?.modeId).toBe("mode-2");
    p.calls[0]?.final.resolve("");
    await answer.done;
  });

  it.each(["general", ""])("the mode %j has no sources to prepare", async (modeId) => {
    const { deps, runtime } = runtimeRig({ modeId, modePrompt: "" });
    await runtime.start();
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([]);
    expect(deps.appended()).toEqual([{ source: "mode_prompt", eventId: "uuid-2", timestamp: 1000, content: "(none)" }]);
    expect(deps.callsOf("meeting_pi_sync")[0]?.modeId).toBe(modeId === "" ? null : modeId);
  });
});

describe("source refresh", () => {
  const started = async () => {
    vi.useFakeTimers();
    const rig = runtimeRig();
    await rig.runtime.start();
    rig.deps.calls.length = 0;
    return rig;
  };

  it.each([
    ["mode-file-status-changed", "mode-1", 1],
    ["source-snapshot-invalidated", "mode-1", 1],
    ["source-snapshot-invalidated", "*", 1],
    ["mode-file-status-changed", "mode-9", 0],
    ["mode-file-status-changed", undefined, 0],
  ])("%s for %j reloads %i time(s), 2 s later", async (event, modeId, reloads) => {
    const { deps } = await started();
    deps.emit(event, { modeId, fileId: "f1" });
    await vi.advanceTimersByTimeAsync(1999);
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.callsOf("prepare_mode_context_workspace")).toHaveLength(reloads);
  });

  it("keeps at most one reload waiting", async () => {
    const { deps } = await started();
    deps.emit("mode-file-status-changed", { modeId: "mode-1" });
    await vi.advanceTimersByTimeAsync(1500);
    deps.emit("source-snapshot-invalidated", { modeId: "*" });
    await vi.advanceTimersByTimeAsync(499);
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.callsOf("prepare_mode_context_workspace")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(deps.callsOf("prepare_mode_context_workspace")).toHaveLength(1);
  });

  it.each([
    ["a new revision makes the worker sync again", "sources-2", 1],
    ["the same revision needs no sync", "sources-1", 0],
  ])("%s", async (_name, revision, syncs) => {
    const { deps } = await started();
    deps.on("prepare_mode_context_workspace", () => ({ revision }));
    deps.emit("mode-file-status-changed", { modeId: "mode-1" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(deps.callsOf("meeting_pi_sync")).toHaveLength(syncs);
  });

  it("an answer waits for the reload that is waiting", async () => {
    const { deps, runtime } = await started();
    const p = prompts(deps);
    deps.emit("mode-file-status-changed", { modeId: "mode-1" });
    const answer = ask(runtime);
    await vi.advanceTimersByTimeAsync(1000);
    expect(p.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(p.calls).toHaveLength(1);
    p.calls[0]?.final.resolve("");
    await answer.done;
  });

  it("a disposed runtime stops listening and drops its waiting reload", async () => {
    const { deps, runtime } = await started();
    deps.emit("mode-file-status-changed", { modeId: "mode-1" });
    await runtime.dispose();
    expect(deps.listeners("mode-file-status-changed")).toBe(0);
    expect(deps.listeners("source-snapshot-invalidated")).toBe(0);
    expect(deps.listeners("diarization-identity")).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(deps.callsOf("prepare_mode_context_workspace")).toEqual([]);
  });
});

describe("verified participants", () => {
  const identity = {
    cluster_id: "R2",
    high_confidence: true,
    similarity: 0.9,
    speaker_id: "spk-7",
    speaker_name: "Dana Lee",
  };

  it("writes the dossier once per speaker and tells the journal where it is", async () => {
    const { deps, runtime, meetingId } = runtimeRig();
    await runtime.start();
    deps.on("db_get_speaker_context_markdown", () => "## 2024-05-01 Pricing call\n- wants a discount");
    deps.emit("diarization-identity", identity);
    await settle();
    deps.emit("diarization-identity", { ...identity, cluster_id: "R3" });
    await settle();
    expect(deps.lines).toContain("[MeetingAgent] participant_verify_start cluster=R2 name=Dana Lee mode=mode-1");
    expect(deps.callsOf("db_get_speaker_context_markdown")).toEqual([
      { speakerId: "spk-7", limit: 6, excludeConversationId: meetingId },
    ]);
    expect(deps.callsOf("write_participant_dossier")).toEqual([
      {
        modeId: "mode-1",
        speakerId: "spk-7",
        clusterId: "R2",
        speakerName: "Dana Lee",
        summaries: "## 2024-05-01 Pricing call\n- wants a discount",
      },
    ]);
    expect(deps.appended().filter((e) => e.source === "participant_verified")).toEqual([
      {
        source: "participant_verified",
        eventId: `participant-verified.spk-7.${runtime.journalId}`,
        timestamp: 1000,
        content:
          "[System] Verified participant: Dana Lee (R2). Their background and past meeting notes are in " +
          "/work/modes/m1/participants.md — search that file before answering questions about earlier meetings with them.",
      },
    ]);
  });

  it.each([
    [
      "no earlier meetings",
      () => "",
      () => ({ path: "/p/participants.md" }),
      "_No earlier meetings on record._",
      "/p/participants.md",
    ],
    [
      "the history cannot be read",
      () => {
        throw "db closed";
      },
      () => ({ path: "/p/participants.md" }),
      "_No earlier meetings on record._",
      "/p/participants.md",
    ],
    [
      "the dossier cannot be written",
      () => "notes",
      () => {
        throw "mode was deleted";
      },
      "notes",
      "participants.md (write failed)",
    ],
  ])("%s", async (_name, history, write, summaries, fileName) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    deps.on("db_get_speaker_context_markdown", history);
    deps.on("write_participant_dossier", write);
    deps.emit("diarization-identity", identity);
    await settle();
    expect(deps.callsOf("write_participant_dossier")[0]?.summaries).toBe(summaries);
    const event = deps.appended().find((e) => e.source === "participant_verified");
    expect(event?.content).toContain(`notes are in ${fileName} — search`);
  });

  it("stops when the runtime is no longer current after reading the history", async () => {
    const rig = runtimeRig();
    await rig.runtime.start();
    rig.deps.on("db_get_speaker_context_markdown", () => {
      rig.state.current = false;
      return "notes";
    });
    rig.deps.emit("diarization-identity", identity);
    await settle();
    expect(rig.deps.lines).toContain(
      "[MeetingAgent] participant_abandoned reason=runtime_not_current_after_history speaker=spk-7",
    );
    expect(rig.deps.callsOf("write_participant_dossier")).toEqual([]);
  });

  it.each([
    ["the general chat's runtime", { contextKind: "general" as const }, identity],
    ["an identity without a speaker id", {}, { ...identity, speaker_id: "" }],
    ["an identity without a cluster", {}, { ...identity, cluster_id: undefined }],
  ])("nothing is verified for %s", async (_name, input, payload) => {
    const { deps, runtime } = runtimeRig(input);
    await runtime.start();
    deps.emit("diarization-identity", payload);
    await settle();
    expect(deps.callsOf("db_get_speaker_context_markdown")).toEqual([]);
  });
});

describe("close and restore", () => {
  it("ends the worker, appends what is still queued and saves the resume state", async () => {
    const { deps, runtime, meetingId } = runtimeRig();
    await runtime.start();
    runtime.syncTranscript([
      { id: "l1", text: "[Mic] hello", timestamp: 10 },
      { id: "l2", text: "[R1] hi", timestamp: 11 },
    ]);
    runtime.syncMessages([{ id: "user-1-1", role: "user", content: "Who is this?" }]);
    await runtime.dispose();
    expect(deps.callsOf("meeting_pi_end")).toEqual([{ meetingId, journalId: runtime.journalId }]);
    expect(
      deps
        .appended()
        .map((e) => e.eventId)
        .slice(-3),
    ).toEqual(["l1", "l2", "user-1-1"]);
    const [end] = deps.callsOf("end_meeting_context_journal");
    expect(end).toMatchObject({ meetingId, journalId: runtime.journalId });
    expect(JSON.parse(end?.resumeState as string)).toEqual({
      messageIds: ["user-1-1"],
      transcript: [
        [10, "[Mic] hello"],
        [11, "[R1] hi"],
      ],
      attachmentRevision: "sources-1",
      modePrompt: "Be brief.",
    });
  });

  it("saves nothing when another user is signed in", async () => {
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    runtime.syncMessages([{ id: "user-1-1", role: "user", content: "q" }]);
    deps.user = "user-2";
    await runtime.dispose();
    expect(deps.callsOf("end_meeting_context_journal")).toEqual([]);
    expect(deps.appended().map((e) => e.eventId)).not.toContain("user-1-1");
    expect(deps.callsOf("meeting_pi_end")).toHaveLength(1);
  });

  it.each([
    ["end_meeting_context_journal", "[MeetingAgent] context save failed: disk full"],
    ["meeting_pi_end", "[MeetingPi] Native session cleanup failed: disk full"],
  ])("logs a failed %s", async (cmd, line) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    deps.on(cmd, () => {
      throw "disk full";
    });
    await runtime.dispose();
    expect(deps.lines).toContain(line);
  });

  it("a resumed meeting appends only what its saved journal does not hold", async () => {
    const first = runtimeRig({ meetingId: "meeting-resume-a" });
    await first.runtime.start();
    first.runtime.syncTranscript([{ id: "l1", text: "[Mic] hello", timestamp: 10 }]);
    first.runtime.syncMessages([
      { id: "user-1-1", role: "user", content: "q" },
      { id: "assistant-1-1", role: "assistant", content: "a" },
    ]);
    await first.runtime.dispose();
    const saved = first.deps.callsOf("end_meeting_context_journal")[0]?.resumeState;

    const deps = fakeDeps();
    deps.on("restore_meeting_context_journal", () => saved);
    const second = runtimeRig({ deps, meetingId: "meeting-resume-a", resume: true });
    second.runtime.syncTranscript([
      { id: "l1", text: "[Mic] hello", timestamp: 10 },
      { id: "l9", text: "[Mic] back again", timestamp: 20 },
    ]);
    second.runtime.syncMessages([
      { id: "user-1-1", role: "user", content: "q" },
      { id: "assistant-1-1", role: "assistant", content: "a" },
      { id: "user-2-2", role: "user", content: "new" },
    ]);
    await second.runtime.start();
    expect(deps.callsOf("restore_meeting_context_journal")).toEqual([
      { meetingId: "meeting-resume-a", journalId: second.runtime.journalId },
    ]);
    expect(deps.appended().map((e) => e.eventId)).toEqual(["l9", "user-2-2"]);
  });

  it("a resumed meeting records a changed mode prompt", async () => {
    const deps = fakeDeps();
    deps.on("restore_meeting_context_journal", () =>
      JSON.stringify({ messageIds: [], transcript: [], attachmentRevision: "sources-1", modePrompt: "Old prompt" }),
    );
    const { runtime } = runtimeRig({ deps, resume: true, modePrompt: "New prompt" });
    await runtime.start();
    expect(deps.appended().map((e) => e.content)).toEqual(["New prompt"]);
  });

  it("a resumed runtime restores only after the previous runtime of the meeting has closed", async () => {
    const first = runtimeRig({ meetingId: "meeting-resume-b" });
    await first.runtime.start();
    const saving = deferred<null>();
    first.deps.on("end_meeting_context_journal", () => saving.promise);
    const closed = first.runtime.dispose();

    const second = runtimeRig({ meetingId: "meeting-resume-b", resume: true });
    const starting = second.runtime.start();
    await settle();
    expect(second.deps.callsOf("restore_meeting_context_journal")).toEqual([]);
    saving.resolve(null);
    await closed;
    await starting;
    expect(second.deps.callsOf("restore_meeting_context_journal")).toHaveLength(1);
  });

  it("a runtime that does not resume restores nothing", async () => {
    const { deps, runtime } = runtimeRig();
    await runtime.start();
    expect(deps.callsOf("restore_meeting_context_journal")).toEqual([]);
  });
});

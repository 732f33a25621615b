// The two runtimes of the assist panel and their lifecycles: the live meeting runtime,
// one per meeting session, and the general chat runtime, one per signed-in user for the
// chat outside meetings, made on first use. Both follow the selected mode and go away
// when the signed-in user changes.
import type { MeetingPiDeps } from "./deps";
import { logFailure } from "./deps";
import { createMeetingPiRuntime } from "./runtime";
import { generalInactiveText, signInText } from "./texts";
import type { MeetingPiRuntime, PiChatMessage } from "./types";

export interface PiRuntimes {
  // A new session id disposes the old runtime and creates and starts one; null disposes it.
  setLive(session: { meetingId: string; resume: boolean } | null): void;
  live(): MeetingPiRuntime | null;
  // Going inactive aborts the running general answer; activation brings the existing
  // runtime up to date (mode, sources, and the chat's messages when given) and flushes it.
  setGeneralActive(active: boolean, messages?: readonly PiChatMessage[]): void;
  // Made on first use; fails with "Please sign in to use chat" or "General chat is not active".
  general(): MeetingPiRuntime;
  // The general chat was cleared: the next use makes a new runtime.
  resetGeneral(): void;
  setMode(modeId: string, modePrompt: string): void;
  userChanged(userId: string | null): void;
  dispose(): void;
}

export function createPiRuntimes(deps: MeetingPiDeps, initialMode: { modeId: string; modePrompt: string }): PiRuntimes {
  let mode = { ...initialMode };
  let live: MeetingPiRuntime | null = null;
  let general: { runtime: MeetingPiRuntime; owner: string } | null = null;
  let generalActive = false;
  let user = deps.currentUserId();
  let disposed = false;

  // A runtime's dispose never fails: it logs its own failures.
  const drop = (runtime: MeetingPiRuntime | undefined) => void runtime?.dispose();
  const dropLive = () => {
    const old = live;
    live = null;
    drop(old ?? undefined);
  };
  const dropGeneral = () => {
    const old = general;
    general = null;
    drop(old?.runtime);
  };

  return {
    setLive(session) {
      if (disposed) return;
      if (session !== null && live?.meetingId === session.meetingId) return;
      dropLive();
      if (session === null) return;
      const runtime: MeetingPiRuntime = createMeetingPiRuntime(deps, {
        meetingId: session.meetingId,
        contextKind: "live_meeting",
        modeId: mode.modeId,
        modePrompt: mode.modePrompt,
        resume: session.resume,
        isCurrent: () => live === runtime,
      });
      live = runtime;
      void runtime.start();
    },
    live: () => live,
    setGeneralActive(active, messages) {
      if (disposed || active === generalActive) return;
      generalActive = active;
      const runtime = general?.runtime;
      if (runtime === undefined) return;
      if (!active) {
        runtime.abort();
        return;
      }
      runtime.updateMode(mode.modeId, mode.modePrompt);
      runtime.refreshSources(0);
      if (messages !== undefined) runtime.syncMessages(messages);
      runtime.flush().catch((error: unknown) => logFailure(deps, "[GeneralPi] context sync failed", error));
    },
    general() {
      const userId = deps.currentUserId();
      if (userId === null) throw new Error(signInText);
      if (disposed || !generalActive) throw new Error(generalInactiveText);
      if (general !== null && general.owner !== userId) dropGeneral();
      if (general !== null) return general.runtime;
      const runtime: MeetingPiRuntime = createMeetingPiRuntime(deps, {
        meetingId: deps.randomUUID(),
        contextKind: "general",
        modeId: mode.modeId,
        modePrompt: mode.modePrompt,
        resume: false,
        isCurrent: () => general?.runtime === runtime,
      });
      general = { runtime, owner: userId };
      void runtime.start();
      return runtime;
    },
    resetGeneral: dropGeneral,
    setMode(modeId, modePrompt) {
      mode = { modeId, modePrompt };
      live?.updateMode(modeId, modePrompt);
      general?.runtime.updateMode(modeId, modePrompt);
    },
    userChanged(userId) {
      if (userId === user) return;
      user = userId;
      dropLive();
      dropGeneral();
    },
    dispose() {
      disposed = true;
      dropLive();
      dropGeneral();
    },
  };
}

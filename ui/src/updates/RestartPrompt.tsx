// The summary window's restart prompt for a ready update (where the back end installs
// updates itself), and the "Updated to Brisvale …" card after a restart that installed one.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useShell } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import { installingKey } from "./machine";
import { startBusyPoll } from "./meeting-busy";
import { RestartCard } from "./RestartCard";
import type { Snoozes } from "./restart-prompt";
import {
  installedVersion,
  promptVersion,
  restartToastId,
  snooze,
  snoozeWakeMs,
  updatedCardMs,
  updatedTitle,
} from "./restart-prompt";
import type { UpdateState } from "./state";
import { useUpdates } from "./UpdateProvider";

// Whether the back end says a meeting is in progress, asked while `active`; undefined until
// it has answered (the prompt waits for the answer rather than show during a meeting).
function useBackendMeetingBusy(active: boolean): boolean | undefined {
  const shell = useShell();
  const [busy, setBusy] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    if (!active) return;
    const stop = startBusyPoll(
      {
        invoke: (cmd) => shell.invoke(cmd),
        setTimer: (callback, ms) => setTimeout(callback, ms),
        clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
      setBusy,
    );
    return () => {
      stop();
      setBusy(undefined);
    };
  }, [active, shell]);
  return busy;
}

// At mount: the version a previous run was installing is taken out of storage and, when it
// is the one running now, announced.
function useUpdatedCard() {
  const shell = useShell();
  useEffect(() => {
    const taken = shell.store.get(installingKey);
    if (taken === null) return;
    shell.store.remove(installingKey);
    let current = true;
    shell.invoke<unknown>("get_app_version").then(
      (running) => {
        const version = typeof running === "string" ? installedVersion(taken, running) : null;
        if (current && version !== null) {
          void shell.toaster.show(updatedTitle(version), "", { variant: "success", duration: updatedCardMs });
        }
      },
      (error: unknown) => console.warn("[Updater] get_app_version failed:", error),
    );
    return () => {
      current = false;
    };
  }, [shell]);
}

export function UpdateRestartPrompt() {
  const updates = useUpdates();
  const { isMeetingInProgress } = useAppState();
  const { state } = updates;
  const backendBusy = useBackendMeetingBusy(updates.selfUpdate === true && state.phase === "ready");
  const [snoozes, setSnoozes] = useState<Snoozes>(() => new Map());
  const [restartedIn, setRestartedIn] = useState<UpdateState | null>(null);
  // An install that did not happen and left "ready" (refused as not ready or damaged, then
  // downloaded again; or failed) no longer keeps the prompt away.
  if (restartedIn !== null && state.phase !== "ready" && state.phase !== "applying") setRestartedIn(null);
  const [now, setNow] = useState(() => Date.now());
  const wakeTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useUpdatedCard();

  const version = promptVersion({
    selfUpdate: updates.selfUpdate,
    state,
    meetingRunning: backendBusy !== false || isMeetingInProgress,
    snoozes,
    restartedIn,
    now,
  });
  const message = state.phase === "ready" ? state.message : undefined;

  // The card lives in the toaster, outside this tree: it calls back through this ref.
  const actions = useRef<{ later: (version: string) => void; restart: () => void }>({
    later: () => {},
    restart: () => {},
  });
  useEffect(() => {
    actions.current = {
      later(snoozed) {
        toast.dismiss(restartToastId);
        const at = Date.now();
        setSnoozes((current) => snooze(current, snoozed, at));
        setNow(at);
        const timer = setTimeout(() => {
          wakeTimers.current.delete(timer);
          setNow(Date.now());
        }, snoozeWakeMs);
        wakeTimers.current.add(timer);
      },
      restart() {
        toast.dismiss(restartToastId);
        setRestartedIn(state);
        void updates.startUpdate(updates.policy?.downloadUrl ?? null);
      },
    };
  });

  useEffect(() => {
    if (version === null) return;
    toast.custom(
      () => (
        <RestartCard
          version={version}
          message={message}
          onLater={() => actions.current.later(version)}
          onRestart={() => actions.current.restart()}
        />
      ),
      // Only "Later" and "Restart" end it: a swiped-away card would be neither.
      { id: restartToastId, duration: Infinity, unstyled: true, dismissible: false },
    );
    return () => {
      toast.dismiss(restartToastId);
    };
  }, [version, message]);

  useEffect(() => {
    const timers = wakeTimers.current;
    return () => {
      for (const timer of timers) clearTimeout(timer);
    };
  }, []);

  return null;
}

// React hooks over the window's speaker services: the voice names for transcript views,
// and the verification model kept ready in the main window.
import { useCallback, useEffect, useSyncExternalStore } from "react";
import { useShell, useStoredValue } from "../shell/ShellContext";
import type { ClusterNames } from "./cluster-names";
import { verificationEnabled, verificationSwitchKey } from "./model-readiness";
import { speakerServices } from "./window-services";

// The current voice names; the component re-renders when they change.
export function useClusterNames(): ClusterNames {
  const { identity } = speakerServices(useShell());
  return useSyncExternalStore(
    (listener) => identity.subscribe(listener),
    () => identity.clusterNames(),
  );
}

// The display name of a voice id ("R1"), undefined while the voice is anonymous.
export function useSpeakerName(): (voice: string) => string | undefined {
  const names = useClusterNames();
  return useCallback((voice: string) => (Object.hasOwn(names, voice) ? names[voice] : undefined), [names]);
}

// Keeps the verification model ready while the switch is on; answers whether it is.
export function useSpeakerVerificationModel(): boolean {
  const { model } = speakerServices(useShell());
  const [stored] = useStoredValue(verificationSwitchKey);
  const enabled = verificationEnabled(stored);
  useEffect(() => {
    void model.refresh(enabled);
  }, [model, enabled]);
  return useSyncExternalStore(
    (listener) => model.subscribe(listener),
    () => model.ready(),
  );
}

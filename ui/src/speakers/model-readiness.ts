// Readiness of the speaker-verification model in the main window. While the verification
// switch is on (local storage "speaker_verification_enabled", on unless "false"), the
// back end is asked whether the model is loaded, and loaded when it is not; one load at a
// time. A failure is logged and leaves the model not ready. With the switch off the model
// counts as not ready.

export const verificationSwitchKey = "speaker_verification_enabled";

export const verificationEnabled = (stored: string | null): boolean => stored !== "false";

export interface ModelReadinessDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  log(line: string): void;
}

export interface ModelReadiness {
  ready(): boolean;
  // Brings readiness up to date with the switch; resolves when the check (and any load) ends.
  refresh(enabled: boolean): Promise<void>;
  subscribe(listener: () => void): () => void;
}

export function createModelReadiness(deps: ModelReadinessDeps): ModelReadiness {
  let ready = false;
  let enabled = false;
  let loading: Promise<void> | undefined;
  const listeners = new Set<() => void>();

  const set = (next: boolean) => {
    if (next === ready) return;
    ready = next;
    for (const listener of [...listeners]) listener();
  };

  const load = async () => {
    let loaded = false;
    try {
      loaded = (await deps.invoke("is_speaker_verification_ready")) === true;
    } catch (error) {
      deps.log(`[Speaker Verification] readiness check failed: ${String(error)}`);
    }
    if (!loaded) {
      try {
        await deps.invoke("init_speaker_verification");
        loaded = true;
      } catch (error) {
        deps.log(`[Speaker Verification] model not loaded: ${String(error)}`);
      }
    }
    // The switch may have gone off meanwhile.
    set(loaded && enabled);
  };

  return {
    ready: () => ready,
    refresh(next) {
      enabled = next;
      if (!enabled) {
        set(false);
        return loading ?? Promise.resolve();
      }
      if (loading === undefined) {
        loading = load().finally(() => {
          loading = undefined;
        });
      }
      return loading;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

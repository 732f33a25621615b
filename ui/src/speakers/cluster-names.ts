// The names of the other side's voices in a live meeting (`clusterNames`): voice id
// ("R" + number) to a person's name. Three sources, later ones on top: names inferred
// from the conversation, names stored with a resumed meeting, and the voices the back end
// identified with high confidence ("diarization-identity"). A low-confidence identity is
// logged and never names a voice. A new capture session forgets the identified and stored
// names; inferred names follow the transcript while capturing and are empty otherwise.
import type { InferenceLine } from "./name-inference";
import { usedInferredNames } from "./name-inference";

export type ClusterNames = Readonly<Record<string, string>>;

export const identityEvent = "diarization-identity";

export interface Identity {
  clusterId: string;
  speakerName: string;
  highConfidence: boolean;
}

// Reads a "diarization-identity" payload; undefined when it is not one.
export function readIdentity(payload: unknown): Identity | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  if (typeof p.cluster_id !== "string" || p.cluster_id === "") return undefined;
  if (typeof p.speaker_name !== "string" || p.speaker_name.trim() === "") return undefined;
  return { clusterId: p.cluster_id, speakerName: p.speaker_name.trim(), highConfidence: p.high_confidence === true };
}

// Inferred under stored under identified: an identified name always wins.
export function mergeClusterNames(
  inferred: ClusterNames,
  stored: ClusterNames,
  identified: ClusterNames,
): ClusterNames {
  return { ...inferred, ...stored, ...identified };
}

// Reads the answer of `db_get_meeting_cluster_names`: an object of voice id to name.
export function readStoredNames(answer: unknown): Record<string, string> {
  const names: Record<string, string> = {};
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return names;
  for (const [voice, name] of Object.entries(answer as Record<string, unknown>)) {
    if (typeof name === "string" && name.trim() !== "") names[voice] = name.trim();
  }
  return names;
}

export interface SpeakerIdentityDeps {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Hears back-end events; returns the unsubscribe.
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
  // A line for the application log.
  log(line: string): void;
}

export interface SpeakerIdentity {
  // The current voice names.
  clusterNames(): ClusterNames;
  // The display name of a voice id ("R1"), or undefined while the voice is anonymous.
  nameFor(voice: string): string | undefined;
  // Calls `listener` after each change of the names; returns the unsubscribe.
  subscribe(listener: () => void): () => void;
  // A capture session starts: identified and stored names are forgotten; for a resumed
  // meeting the names stored with its card are loaded (a failure is logged).
  beginCaptureSession(resumedConversationId?: string): Promise<void>;
  // The meeting's transcript lines while capturing (each final line as stored, prefix first).
  setTranscript(lines: readonly InferenceLine[]): void;
  // Capture ended: inferred names go.
  endCapture(): void;
  dispose(): void;
}

export function createSpeakerIdentity(deps: SpeakerIdentityDeps): SpeakerIdentity {
  let identified: Record<string, string> = {};
  let stored: Record<string, string> = {};
  let inferred: Record<string, string> = {};
  let capturing = false;
  let session = 0;
  let merged: ClusterNames = {};
  const listeners = new Set<() => void>();

  const update = () => {
    const next = mergeClusterNames(inferred, stored, identified);
    const keys = new Set([...Object.keys(merged), ...Object.keys(next)]);
    if ([...keys].every((k) => merged[k] === next[k])) return;
    merged = next;
    for (const listener of [...listeners]) listener();
  };

  const setInferred = (next: Record<string, string>) => {
    // Only a voice turning named or anonymous is logged, not a rename.
    for (const voice of new Set([...Object.keys(inferred), ...Object.keys(next)])) {
      if ((inferred[voice] === undefined) === (next[voice] === undefined)) continue;
      deps.log(`[Attribution] speaker_name label=${voice} name=${next[voice] ?? "none"}`);
    }
    inferred = next;
    update();
  };

  const stop = deps.subscribe(identityEvent, (payload) => {
    const identity = readIdentity(payload);
    if (identity === undefined) return;
    if (!identity.highConfidence) {
      deps.log(`[Speaker Verification] low confidence identity for ${identity.clusterId}, not shown`);
      return;
    }
    identified = { ...identified, [identity.clusterId]: identity.speakerName };
    update();
  });

  return {
    clusterNames: () => merged,
    nameFor: (voice) => (Object.hasOwn(merged, voice) ? merged[voice] : undefined),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async beginCaptureSession(resumedConversationId) {
      const mine = ++session;
      capturing = true;
      identified = {};
      stored = {};
      setInferred({});
      if (resumedConversationId === undefined) return;
      try {
        const answer = await deps.invoke("db_get_meeting_cluster_names", { conversationId: resumedConversationId });
        if (mine !== session) return;
        stored = readStoredNames(answer);
        update();
      } catch (error) {
        deps.log(`[Speaker Verification] stored voice names not loaded: ${String(error)}`);
      }
    },
    setTranscript(lines) {
      if (!capturing) return;
      setInferred(usedInferredNames(lines));
    },
    endCapture() {
      capturing = false;
      setInferred({});
    },
    dispose() {
      stop();
      listeners.clear();
    },
  };
}

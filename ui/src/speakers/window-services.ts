// The speaker-identity services of one window, made on first use and kept for the life
// of its page: the voice names (`clusterNames`), the verification model's readiness and
// the verified-speaker hand-off, each wired to the window's bridge. Logged lines go to
// the application log through `dev_log`.
import type { Shell } from "../shell/shell";
import { windowLabel } from "../bridge";
import type { SpeakerIdentity } from "./cluster-names";
import { createSpeakerIdentity } from "./cluster-names";
import type { ModelReadiness } from "./model-readiness";
import { createModelReadiness } from "./model-readiness";
import type { VerifiedSpeakerHandoff } from "./verified-speaker";
import { createVerifiedSpeakerHandoff } from "./verified-speaker";

export interface SpeakerServices {
  identity: SpeakerIdentity;
  model: ModelReadiness;
  verified: VerifiedSpeakerHandoff;
}

const made = new WeakMap<Shell, SpeakerServices>();

export function speakerServices(shell: Shell): SpeakerServices {
  const known = made.get(shell);
  if (known !== undefined) return known;
  const log = (line: string) => {
    void shell.invoke("dev_log", { line }).catch(() => {});
  };
  const subscribe = (event: string, handler: (payload: unknown) => void) =>
    shell.bridge.subscribe(event, (received) => handler(received.payload));
  const invoke = (cmd: string, args?: Record<string, unknown>) => shell.invoke(cmd, args);
  const services: SpeakerServices = {
    identity: createSpeakerIdentity({ invoke, subscribe, log }),
    model: createModelReadiness({ invoke, log }),
    verified: createVerifiedSpeakerHandoff({
      emitTo: (label, event, payload) => shell.bridge.emitTo(windowLabel(label), event, payload),
      invoke,
      subscribe,
      log,
    }),
  };
  made.set(shell, services);
  return services;
}

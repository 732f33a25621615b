// Speaker identity in the interface: voice names for the live transcript (`clusterNames`),
// the verification model's readiness, the verified speaker of a meeting, and the
// participants page (routed lazily from app/routes.tsx).
export type { ClusterNames, SpeakerIdentity } from "./cluster-names";
export { createSpeakerIdentity, identityEvent } from "./cluster-names";
export type { InferredName } from "./name-inference";
export { inferNames } from "./name-inference";
export type { ModelReadiness } from "./model-readiness";
export { verificationEnabled, verificationSwitchKey } from "./model-readiness";
export type { VerifiedSpeaker, VerifiedSpeakerHandoff } from "./verified-speaker";
export type { SpeakerServices } from "./window-services";
export { speakerServices } from "./window-services";
export { useClusterNames, useSpeakerName, useSpeakerVerificationModel } from "./speaker-hooks";

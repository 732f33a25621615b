// The privacy permissions the app needs on macOS, in the order the set-up panel walks
// them, with the texts each one shows.

export type PermissionId =
  "microphone" | "system_audio" | "screen_recording" | "accessibility" | "notifications" | "files" | "media_library";
export type Tier = "required" | "recommended" | "optional";
export type PermissionKind = "prompt" | "settings";
export type PermissionState = "granted" | "restart_required" | "denied" | "not_determined";

export interface PermissionEntry {
  id: PermissionId;
  tier: Tier;
  kind: PermissionKind;
  title: string;
  pane: string;
  restart: boolean;
  headline: string;
  why: string;
  description: string;
  question?: string;
}

export const tiers: readonly { id: Tier; title: string }[] = [
  { id: "required", title: "Required for meetings" },
  { id: "recommended", title: "Recommended" },
  { id: "optional", title: "Optional" },
];

export const catalogue: readonly PermissionEntry[] = [
  {
    id: "microphone",
    tier: "required",
    kind: "prompt",
    title: "Microphone",
    pane: "Microphone",
    restart: false,
    headline: "Hear your side of the meeting",
    why: "Your voice goes into the live transcript, so Brisvale can answer with the whole conversation.",
    description: "Hear your side of the meeting for live transcripts and answers.",
    question: "“Brisvale” would like to access the microphone.",
  },
  {
    id: "system_audio",
    tier: "required",
    kind: "prompt",
    title: "System Audio",
    pane: "Screen & System Audio Recording",
    restart: true,
    headline: "Hear the other people",
    why: "Brisvale listens to the call through your speakers or headphones, so the transcript has everyone, in Zoom, Meet, Teams or any other app.",
    description: "Hear the other people in your meeting through your speakers or headphones.",
    question: "“Brisvale” would like to record this computer’s audio.",
  },
  {
    id: "screen_recording",
    tier: "recommended",
    kind: "settings",
    title: "Screen Recording",
    pane: "Screen & System Audio Recording",
    restart: true,
    headline: "Read what’s on your screen",
    why: "When you ask Brisvale about a slide, a document or code on your screen, it can read it to answer.",
    description: "Read what's on your screen when you ask Brisvale about it.",
  },
  {
    id: "accessibility",
    tier: "recommended",
    kind: "settings",
    title: "Accessibility",
    pane: "Accessibility",
    restart: false,
    headline: "Notice when a meeting starts",
    why: "Brisvale sees when a Google Meet or Teams call opens in your browser and lets you know, so you don’t have to start it yourself.",
    description: "Notice when a meeting starts in your browser, like Google Meet.",
  },
  {
    id: "notifications",
    tier: "recommended",
    kind: "prompt",
    title: "Notifications",
    pane: "Notifications",
    restart: false,
    headline: "Get a heads-up",
    why: "A short notice when a meeting is detected and when your notes are ready.",
    description: "Tell you when a meeting is detected and when your notes are ready.",
    question: "“Brisvale” would like to send you notifications.",
  },
  {
    id: "files",
    tier: "optional",
    kind: "prompt",
    title: "Files & Folders",
    pane: "Files & Folders",
    restart: false,
    headline: "Use your documents",
    why: "Attach files from your Desktop, Documents and Downloads to a mode, or open them in Lumivar. macOS asks once per folder.",
    description:
      "Open files from your Desktop, Documents and Downloads in modes and Lumivar. macOS asks once per folder.",
    question: "“Brisvale” would like to access files in your Documents folder.",
  },
  {
    id: "media_library",
    tier: "optional",
    kind: "prompt",
    title: "Music & Media",
    pane: "Media & Apple Music",
    restart: false,
    headline: "Browse your Music folder",
    why: "Only needed to open files from your Music folder in Lumivar.",
    description: "Show your Music folder when you browse files in Lumivar.",
    question: "“Brisvale” would like to access Apple Music, your music and video activity, and your media library.",
  },
];

// Permissions that users often have to add to System Settings by hand.
export const addedByHand: ReadonlySet<PermissionId> = new Set(["accessibility", "screen_recording"]);

export const setupDoneKey = "brisvale.permissionsSetupDone";

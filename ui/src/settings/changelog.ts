// The release notes the "Changelog" page shows, newest release first. Static content of
// the interface: each release has its version, its month and what it brought.
import dayjs from "dayjs";

export interface Release {
  version: string;
  // The release's month, "YYYY-MM".
  month: string;
  features: readonly string[];
  improvements: readonly string[];
}

export const releases: readonly Release[] = [
  {
    version: "1.1.76",
    month: "2026-12",
    features: [
      "Live transcription of your microphone and of the call's system audio, each in its own lane.",
      "Ask AI during a meeting from the assist bar, grounded in the live transcript and your meeting mode.",
      "A summary and a summary chat for every saved meeting.",
      "Your Google Calendar in the meeting hub, with the join link of each event.",
      "Modes with their own instructions, documents and connected folders, managed from the meeting hub.",
    ],
    improvements: [
      "Meetings are kept in an encrypted database on this computer, one per account.",
      "Transcript lines that could not be saved are kept and saved again later.",
      "Keyboard shortcuts can be changed, and each one can be turned off.",
      "Choose the language of AI answers and meeting notes on the Language page.",
    ],
  },
];

export const releaseVersion = (release: Release): string => `v${release.version}`;

// "December 2026".
export const releaseMonth = (release: Release): string => dayjs(`${release.month}-01`).format("MMMM YYYY");

// The settings sidebar's entries, in order, with the title and description of each page.

export interface SettingsEntry {
  label: string;
  path: string;
  title: string;
  description: string;
}

// The general page, whose entry shows when an update is available.
export const generalPath = "/settings";

export const settingsEntries: readonly SettingsEntry[] = [
  {
    label: "General",
    path: "/settings",
    title: "General Settings",
    description: "Customize how BrisVale works for you",
  },
  {
    label: "Profile",
    path: "/profile",
    title: "Profile Settings",
    description: "Manage your profile and account settings",
  },
  {
    label: "MCP Server",
    path: "/mcp",
    title: "MCP Server",
    description: "Let AI assistants on this computer use your Brisvale meetings, and choose what each one may do.",
  },
  {
    label: "Changelog",
    path: "/changelog",
    title: "Changelog",
    description: "BrisVale improvements every day. See what's new.",
  },
  {
    label: "Calendar",
    path: "/calendar",
    title: "Calendar",
    description: "Your upcoming meetings from Google Calendar",
  },
  {
    label: "Language",
    path: "/language",
    title: "Language",
    description: "Choose the language for your meeting transcription and AI responses.",
  },
  {
    label: "Participant Verification",
    path: "/speaker-verification",
    title: "Participant Verification",
    description: "Recognise the people you meet by their voice",
  },
  {
    label: "Audio",
    path: "/audio",
    title: "Audio Settings",
    description: "Configure your audio input and output devices for voice interaction",
  },
  {
    label: "Lumivar",
    path: "/lumivar",
    title: "Lumivar",
    description: "Send your meeting to a coding agent during calls.",
  },
  {
    label: "Shortcuts",
    path: "/shortcuts",
    title: "Keyboard Shortcuts",
    description: "Manage your keyboard shortcuts",
  },
  {
    label: "Help & Support",
    path: "/customer-support",
    title: "Customer Support",
    description: "Contact the Brisvale support team by email for help.",
  },
];

// The entry whose route the current path contains.
export function activeEntry(pathname: string): SettingsEntry | undefined {
  return settingsEntries.find((entry) => pathname === entry.path || pathname.startsWith(`${entry.path}/`));
}

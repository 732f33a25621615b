// The "Go to" part of the search dropdown: the pages the search box can open, each with
// a few words people type when they look for it.

export interface Destination {
  label: string;
  path: string;
  keywords: readonly string[];
}

export const destinations: readonly Destination[] = [
  { label: "Settings", path: "/settings", keywords: ["general", "preferences", "theme", "startup", "version"] },
  { label: "Calendar", path: "/calendar", keywords: ["google", "events", "schedule", "agenda"] },
  { label: "Profile", path: "/profile", keywords: ["account", "name", "avatar", "photo", "email"] },
  { label: "MCP Server", path: "/mcp", keywords: ["ai assistants", "tokens", "integrations", "connect"] },
  { label: "Changelog", path: "/changelog", keywords: ["release notes", "what's new", "updates"] },
  { label: "Audio", path: "/audio", keywords: ["microphone", "speakers", "input", "output", "devices"] },
  { label: "Language", path: "/language", keywords: ["transcription", "translation", "output language"] },
  { label: "Shortcuts", path: "/shortcuts", keywords: ["keyboard", "hotkeys", "keys"] },
  { label: "Help & Support", path: "/customer-support", keywords: ["help", "support", "contact", "feedback"] },
];

// The destinations whose label or one of whose keywords contains the query, ignoring
// case; all of them for a blank query.
export function matchingDestinations(query: string, list: readonly Destination[] = destinations): Destination[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [...list];
  return list.filter(
    (d) => d.label.toLowerCase().includes(needle) || d.keywords.some((k) => k.toLowerCase().includes(needle)),
  );
}

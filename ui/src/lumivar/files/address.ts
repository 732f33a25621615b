// What the text typed into the address bar asks for: the home view, a terminal in the
// open folder, or a path.

export const terminalNames = ["cmd", "powershell", "pwsh", "bash", "zsh", "fish", "wt", "terminal"] as const;

export const openFolderFirst = "Open a folder first, then type a terminal name here.";

export type AddressTarget =
  | { kind: "home" }
  // `shell` null: the default shell ("wt" and "terminal").
  | { kind: "terminal"; shell: string | null }
  | { kind: "path"; text: string };

export function readAddress(typed: string, homeName: string): AddressTarget {
  const text = typed.trim();
  if (text === "" || text.toLowerCase() === homeName.toLowerCase()) return { kind: "home" };
  const lower = text.toLowerCase();
  if ((terminalNames as readonly string[]).includes(lower)) {
    return { kind: "terminal", shell: lower === "wt" || lower === "terminal" ? null : lower };
  }
  return { kind: "path", text };
}

// "This Mac" on macOS, "This PC" elsewhere.
export const homeName = (platform: string): string => (platform === "macos" ? "This Mac" : "This PC");

// The words of the knowledge-sources section's notices: [title, description] pairs and the
// toast ids that let a later notice replace or dismiss an earlier one.
import { maxModeFiles } from "./rows";

const thousands = (n: number): string => n.toLocaleString("en-US");
const plural = (n: number, word: string): string => (n === 1 ? word : `${word}s`);

export type Notice = readonly [title: string, description: string];

export const attachingToastId = (modeId: string, filename: string): string => `mode-file-upload-${modeId}-${filename}`;
export const attachingToastPrefix = (modeId: string): string => `mode-file-upload-${modeId}-`;
export const fileToastId = (fileId: string): string => `mode-file-${fileId}`;
export const folderFileToastId = (fileId: string): string => `dir-file-${fileId}`;

export const noTextDescription = "Preview only — no extractable text for search.";

export const notices = {
  attaching: (filename: string): Notice => ["Attaching…", filename],
  indexed: (filename: string, chars: number): Notice => [`Attached ${filename}`, `${thousands(chars)} chars indexed.`],
  keptWithoutText: (filename: string): Notice => [`Attached ${filename}`, noTextDescription],
  parseFailed: (filename: string, message: string | null): Notice => [
    `${filename} failed`,
    message !== null && message !== "" ? message : "Parsing failed.",
  ],
  unlistedIndexed: (chars: number): Notice => ["Attached", `${thousands(chars)} chars indexed.`],
  unlistedKeptWithoutText: ["Attached", noTextDescription] as Notice,
  unlistedFailed: (message: string | null): Notice => [
    "Attachment failed",
    message !== null && message !== "" ? message : "Parsing failed.",
  ],
  alreadyAttached: (skipped: number): Notice => [
    "Already attached",
    `${skipped} ${plural(skipped, "file")} skipped — already in this mode.`,
  ],
  modeFull: [
    "File limit reached",
    `You can attach up to ${maxModeFiles} files per mode. Delete some to add more.`,
  ] as Notice,
  roomFor: (room: number): Notice => [
    "File limit reached",
    `Only ${room} more ${plural(room, "file")} can be added (max ${maxModeFiles}). The extra selection was skipped.`,
  ],
  storageFull: [
    "File limit exceeded",
    "This mode has reached its storage limit. Delete some files to add more.",
  ] as Notice,
  uploadFailed: (error: string): Notice => ["Upload failed", error],
  removeFailed: (error: string): Notice => ["Failed to remove file", error],
  loadFailed: (error: string): Notice => ["Failed to load file", error],
  openFailed: (error: string): Notice => ["Failed to open file", error],
  created: (filename: string): Notice => [`Created ${filename}`, ""],
  createFailed: (error: string): Notice => ["Failed to create file", error],
  folderFileFailed: (relativePath: string, message: string | null): Notice => [
    `Failed to index ${relativePath}`,
    message !== null && message !== "" ? message : "Unknown error",
  ],
  folderIndexed: (total: number): Notice => ["Directory indexed", `${total} file(s) ready as context.`],
  folderIndexedWithErrors: (indexed: number, failures: number): Notice => [
    "Directory indexed with errors",
    `${indexed} file(s) indexed, ${failures} failed.`,
  ],
  folderIndexFailed: (message: string | null): Notice => [
    "Directory indexing failed",
    message !== null && message !== "" ? message : "No files could be indexed.",
  ],
  saveModeFirst: ["Save the mode first", "Create and save the mode before connecting a directory."] as Notice,
  pickerFailed: (error: string): Notice => ["Could not open directory picker", error],
  folderConnected: (fileCount: number): Notice => [
    "Directory connected",
    `${fileCount} file(s) found. Files will be indexed and available as context during meetings.`,
  ],
  connectFailed: (error: string): Notice => ["Failed to connect directory", error],
  folderDisconnected: ["Directory disconnected", "The directory and its files have been removed."] as Notice,
  disconnectFailed: (error: string): Notice => ["Failed to disconnect directory", error],
} as const;

// The back end's texts at the mode's limits, matched without case.
export const isFileLimitError = (error: string): boolean => error.toLowerCase().includes("file limit reached");
export const isStorageCapError = (error: string): boolean => error.toLowerCase().includes("storage cap exceeded");

export const folderToastMs = { connected: 5000, indexed: 5000, indexedWithErrors: 8000 } as const;
export const alreadyAttachedMs = 3000;

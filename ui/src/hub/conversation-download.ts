// Downloading a meeting as a Markdown file: the file's text (a header, then one section per
// message labelled by its speaker), a file name that every system accepts, and the download
// itself with its toasts. The meetings list and the summary page share it.
import { parsePrefix, voiceDisplayName } from "../live/transcript-prefix";
import { readStoredCard, verifiedSpeakerMarker } from "../meeting/resume";
import type { Toaster } from "../shell/toasts";
import { readStoredNames } from "../speakers/cluster-names";

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface DownloadMessage {
  role: string;
  content: string;
}

export interface DownloadCard {
  title: string;
  createdAt: number;
  updatedAt: number;
  messages: readonly DownloadMessage[];
}

// What a caller hands over: a list row (no messages: the full record is read) or a
// whole card.
export interface DownloadRow {
  id: string;
  title?: string;
  createdAt?: number;
  updatedAt?: number;
  messages?: readonly DownloadMessage[];
}

export const notFoundText = "Conversation not found";
export const downloadedTitle = "Conversation downloaded";
export const downloadFailedTitle = "Download failed";
export const downloadFailedText = "We couldn't save this conversation. Please try again.";

// Who said a message: the user ("Me"), a numbered voice (its saved name, else "Speaker "
// and the number), the other side without a voice ("Them"); an untagged message shows its
// role in capitals and its whole content.
function section(message: DownloadMessage, names: Readonly<Record<string, string>>): string {
  const p = parsePrefix(message.content);
  if (p.kind === "mic") return `## Me: ${p.body}`;
  if (p.kind === "speaker" && p.voice !== undefined) {
    const name = names[p.voice]?.trim();
    return `## ${name !== undefined && name !== "" ? name : voiceDisplayName(p.voice)}: ${p.body}`;
  }
  if (p.kind === "speaker") return `## Them: ${p.body}`;
  return `## ${message.role.toUpperCase()}: ${message.content}`;
}

const localTime = (ms: number) => new Date(ms).toLocaleString();

export function conversationMarkdown(card: DownloadCard, clusterNames: Readonly<Record<string, string>>): string {
  const messages = card.messages.filter((m) => !m.content.startsWith(verifiedSpeakerMarker));
  const head = [
    `# ${card.title}`,
    "",
    `**Created:** ${localTime(card.createdAt)}`,
    `**Updated:** ${localTime(card.updatedAt)}`,
    `**Messages:** ${messages.length}`,
    "",
    "---",
    "",
  ];
  const body = messages.map((m) => section(m, clusterNames)).join("\n\n");
  return `${head.join("\n")}\n${body === "" ? "" : `${body}\n`}`;
}

export const maxFileNameLength = 120;

// The title with the characters file systems refuse turned into spaces, white space
// collapsed, at most 120 characters, no trailing dots or spaces; "meeting" when nothing is
// left; then ".md".
const refused = new Set(["\\", "/", ":", "*", "?", '"', "<", ">", "|"]);
const isControl = (ch: string) => {
  const code = ch.codePointAt(0) ?? 0;
  return code < 0x20 || (code >= 0x7f && code < 0xa0);
};

export function downloadFileName(title: string): string {
  const base = Array.from(title, (ch) => (refused.has(ch) || isControl(ch) ? " " : ch))
    .join("")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, maxFileNameLength)
    .replace(/[. ]+$/, "");
  return `${base === "" ? "meeting" : base}.md`;
}

// Hands a text file to the page's download (the desktop shell saves it like a browser).
export function saveWithBrowser(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/markdown;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

async function fullCard(invoke: Invoke, row: DownloadRow): Promise<DownloadCard> {
  if (row.messages !== undefined && row.messages.length > 0) {
    return {
      title: row.title ?? "",
      createdAt: row.createdAt ?? 0,
      updatedAt: row.updatedAt ?? 0,
      messages: row.messages,
    };
  }
  const stored = readStoredCard(await invoke("db_get_conversation_by_id", { id: row.id }));
  if (stored === undefined) throw new Error(notFoundText);
  return stored;
}

async function speakerNames(invoke: Invoke, conversationId: string): Promise<Record<string, string>> {
  try {
    return readStoredNames(await invoke("db_get_meeting_cluster_names", { conversationId }));
  } catch (error) {
    console.warn("[Hub] speaker names not loaded for the download", error);
    return {};
  }
}

// Builds the meeting's file and downloads it; answers the file name. Throws when the
// meeting cannot be read or saved.
export async function downloadConversation(
  invoke: Invoke,
  row: DownloadRow,
  save: (fileName: string, text: string) => void = saveWithBrowser,
): Promise<string> {
  const card = await fullCard(invoke, row);
  const names = await speakerNames(invoke, row.id);
  const fileName = downloadFileName(card.title);
  save(fileName, conversationMarkdown(card, names));
  return fileName;
}

// The download with its toasts; answers whether it worked.
export async function downloadWithToasts(
  toaster: Toaster,
  invoke: Invoke,
  row: DownloadRow,
  save?: (fileName: string, text: string) => void,
): Promise<boolean> {
  try {
    const fileName = await downloadConversation(invoke, row, save);
    void toaster.show(downloadedTitle, `Saved as ${fileName}`, { variant: "success" });
    return true;
  } catch (error) {
    console.warn("[Hub] download failed", error);
    void toaster.showError(downloadFailedTitle, downloadFailedText);
    return false;
  }
}

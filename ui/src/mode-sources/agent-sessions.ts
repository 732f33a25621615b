// The outside agents' chats a connected folder can carry into meetings: the rows the back
// end answers (`lumivar_agent_sessions`, `lumivar_attached_sessions`,
// `lumivar_attach_session`) and the rules of the session card and the attach dialog —
// which chats belong to a folder, which are listed, how old they read, and when the
// dialog's main button works.
import type { ConnectorKind } from "../lumivar/terminal/types";
import { connectorNames, readConnector } from "../lumivar/terminal/types";

// One saved chat of an outside agent.
export interface AgentChat {
  connector: ConnectorKind;
  id: string;
  title: string;
  // The chat's working folder as the agent recorded it.
  folder: string;
  // Last change, Unix ms; 0 when the agent did not record one.
  updatedMs: number;
}

// The chat a folder carries; fork: Lumivar works on its own copy of the chat.
export interface SessionAttachment {
  directoryId: string;
  connector: ConnectorKind;
  sessionId: string;
  title: string;
  fork: boolean;
}

// A chat as the dialog picks it.
export interface ChatChoice {
  connector: ConnectorKind;
  id: string;
}

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null;

export function readAgentChat(value: unknown): AgentChat | undefined {
  if (!isObject(value)) return undefined;
  const connector = readConnector(value.connector);
  const { id, title, folder, updatedMs } = value;
  if (connector == null || typeof id !== "string" || id === "" || typeof folder !== "string") return undefined;
  return {
    connector: connector.kind,
    id,
    title: typeof title === "string" ? title : "",
    folder,
    updatedMs: typeof updatedMs === "number" && Number.isFinite(updatedMs) ? updatedMs : 0,
  };
}

export function readAttachment(value: unknown): SessionAttachment | undefined {
  if (!isObject(value)) return undefined;
  const connector = readConnector(value.connector);
  const { directoryId, sessionId, title } = value;
  if (connector == null || typeof directoryId !== "string" || directoryId === "") return undefined;
  if (typeof sessionId !== "string" || sessionId === "") return undefined;
  return {
    directoryId,
    connector: connector.kind,
    sessionId,
    title: typeof title === "string" ? title : "",
    fork: value.fork !== false,
  };
}

// A folder path as chats of one folder share it: forward slashes, no trailing slash, and
// without case where the file system usually ignores it (everywhere but macOS).
export function folderKey(path: string, macos: boolean): string {
  const key = path.replace(/\\/g, "/").replace(/\/+$/, "");
  return macos ? key : key.toLowerCase();
}

export const isChat = (chat: ChatChoice, other: ChatChoice): boolean =>
  chat.connector === other.connector && chat.id === other.id;

export const attachedChat = (attachment: SessionAttachment): ChatChoice => ({
  connector: attachment.connector,
  id: attachment.sessionId,
});

// Chats listed before "Show all" is on.
export const shownChatCount = 3;

export interface ChatRow {
  chat: AgentChat;
  // A chat of the dialog's folder; chats of other folders are shown but cannot be picked.
  attachable: boolean;
}

// The dialog's rows from the loaded chats (newest first): the folder's first few, and the
// number left out; with "Show all", every chat of the folder followed by the other
// folders' chats.
export function chatRows(
  chats: readonly AgentChat[],
  folderPath: string,
  showAll: boolean,
  macos: boolean,
): { rows: ChatRow[]; hidden: number } {
  const key = folderKey(folderPath, macos);
  const own = chats.filter((chat) => folderKey(chat.folder, macos) === key);
  if (!showAll) {
    const rows = own.slice(0, shownChatCount).map((chat) => ({ chat, attachable: true }));
    return { rows, hidden: own.length - rows.length };
  }
  const others = chats.filter((chat) => folderKey(chat.folder, macos) !== key);
  return {
    rows: [...own.map((chat) => ({ chat, attachable: true })), ...others.map((chat) => ({ chat, attachable: false }))],
    hidden: 0,
  };
}

// Every folder's chats for "Show all", with the folder's own list (`own`, as its own load
// answered) first: the every-folder list holds only the newest chats of all folders, so an
// older chat of this folder may be missing from it.
export function withFolderChats(own: readonly AgentChat[] | undefined, all: readonly AgentChat[]): AgentChat[] {
  if (own === undefined) return [...all];
  return [...own, ...all.filter((chat) => !own.some((mine) => isChat(mine, chat)))];
}

// The picked chat when it is one of the folder's loaded chats.
export function attachableChoice(
  chats: readonly AgentChat[],
  picked: ChatChoice | undefined,
  folderPath: string,
  macos: boolean,
): AgentChat | undefined {
  if (picked === undefined) return undefined;
  const key = folderKey(folderPath, macos);
  return chats.find((chat) => isChat(chat, picked) && folderKey(chat.folder, macos) === key);
}

// The fork switch starts from the current attachment; without one Lumivar uses a copy.
export const forkDefault = (attachment: SessionAttachment | undefined): boolean => attachment?.fork ?? true;

// Whether attaching `chat` with `fork` changes anything.
export function differsFromAttachment(
  chat: ChatChoice,
  fork: boolean,
  attachment: SessionAttachment | undefined,
): boolean {
  return attachment === undefined || !isChat(chat, attachedChat(attachment)) || fork !== attachment.fork;
}

// "Switch" while the folder carries a chat other than the picked one.
export function mainButtonLabel(picked: ChatChoice | undefined, attachment: SessionAttachment | undefined): string {
  if (attachment === undefined) return "Attach";
  return picked !== undefined && isChat(picked, attachedChat(attachment)) ? "Attach" : "Switch";
}

// The main button works for an attachable pick that changes the chat or the fork.
export function canAttach(chat: AgentChat | undefined, fork: boolean, attachment: SessionAttachment | undefined) {
  return chat !== undefined && differsFromAttachment(chat, fork, attachment);
}

export type ShowAllControl = { kind: "hint"; text: string } | { kind: "button"; label: string };

export const showAllHint = "Ctrl+A";

export function showAllControl(hidden: number, showAll: boolean): ShowAllControl {
  if (showAll) return { kind: "button", label: "Show fewer" };
  if (hidden === 0) return { kind: "hint", text: "Ctrl+A shows chats from every folder." };
  return { kind: "button", label: `Show all (${hidden} more)` };
}

// Ctrl+A or Cmd+A, without Alt, toggles "Show all".
export function isShowAllKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): boolean {
  return event.key.toLowerCase() === "a" && (event.ctrlKey || event.metaKey) && !event.altKey;
}

const minuteMs = 60_000;
const hourMs = 60 * minuteMs;
const dayMs = 24 * hourMs;

// How long ago a chat changed; undefined when the agent recorded no time.
export function chatAge(updatedMs: number, now: number, locale?: string): string | undefined {
  if (updatedMs <= 0) return undefined;
  const age = now - updatedMs;
  if (age < minuteMs) return "Just now";
  if (age < hourMs) return `${Math.floor(age / minuteMs)} min ago`;
  if (age < dayMs) {
    const hours = Math.floor(age / hourMs);
    return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  }
  if (age < 2 * dayMs) return "Yesterday";
  if (age < 7 * dayMs) return `${Math.floor(age / dayMs)} days ago`;
  return new Date(updatedMs).toLocaleDateString(locale);
}

// The words of the card and the dialog.
export const sessionTexts = {
  cardTooltip: "The meeting transcript is saved in this chat on your computer, by the agent.",
  emptyTitle: "Agent session",
  emptyText: "Continue a Claude Code, Codex or Pi chat in meetings",
  attachButton: "Attach session",
  keepOriginal: "Keep my original chat untouched (uses a Brisvale copy)",
  changeChat: "Change chat",
  remove: "Remove chat from this mode",
  removeTitle: "Remove chat from this mode (the chat itself is kept)",
  dialogTitle: "Attach agent session",
  dialogText: (folderName: string) => `Pick a chat from ${folderName} for Lumivar to continue.`,
  useCopy: "Use a Brisvale copy (keeps your original chat unchanged)",
  attached: "Attached",
  otherFolderTitle: (folder: string) => `From ${folder}. Connect that folder to this mode to use it.`,
} as const;

// Under the attached chat's title: its agent and whether meetings use a copy.
export const attachmentLine = (attachment: SessionAttachment): string =>
  `${connectorNames[attachment.connector]} · ${attachment.fork ? "uses a Brisvale copy" : "continues in meetings"}`;

// Under a chat's title in the dialog: its agent, and the folder of another folder's chat.
export const chatLine = (row: ChatRow): string =>
  row.attachable ? connectorNames[row.chat.connector] : `${connectorNames[row.chat.connector]} · ${row.chat.folder}`;

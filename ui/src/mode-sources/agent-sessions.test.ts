import { describe, expect, it } from "vitest";
import type { AgentChat, SessionAttachment } from "./agent-sessions";
import {
  attachableChoice,
  attachmentLine,
  canAttach,
  chatAge,
  chatLine,
  chatRows,
  folderKey,
  forkDefault,
  isShowAllKey,
  mainButtonLabel,
  readAgentChat,
  readAttachment,
  showAllControl,
  withFolderChats,
} from "./agent-sessions";

const chat = (id: string, folder = "/home/ann/app", o: Partial<AgentChat> = {}): AgentChat => ({
  connector: "claude",
  id,
  title: `Chat ${id}`,
  folder,
  updatedMs: 1_700_000_000_000,
  ...o,
});
const attachment = (o: Partial<SessionAttachment> = {}): SessionAttachment => ({
  directoryId: "d1",
  connector: "claude",
  sessionId: "c1",
  title: "Chat c1",
  fork: true,
  ...o,
});

describe("readAgentChat", () => {
  it("reads a chat of the back end", () => {
    const row = { connector: { kind: "codex" }, id: "019a-77", title: "Fix login", folder: "/srv/app", updatedMs: 5 };
    expect(readAgentChat(row)).toEqual({
      connector: "codex",
      id: "019a-77",
      title: "Fix login",
      folder: "/srv/app",
      updatedMs: 5,
    });
  });

  it.each([
    [null],
    [{ connector: { kind: "gemini" }, id: "c1", folder: "/a" }],
    [{ connector: null, id: "c1", folder: "/a" }],
    [{ connector: { kind: "pi" }, id: "", folder: "/a" }],
    [{ connector: { kind: "pi" }, id: "c1" }],
  ])("refuses %j", (value) => expect(readAgentChat(value)).toBeUndefined());
});

describe("readAttachment", () => {
  it.each([
    [true, true],
    [false, false],
    [undefined, true],
  ])("reads fork %j as %j", (fork, expected) => {
    const row = { directoryId: "d1", connector: { kind: "pi" }, sessionId: "s-1", title: "Plan", fork };
    expect(readAttachment(row)).toEqual({
      directoryId: "d1",
      connector: "pi",
      sessionId: "s-1",
      title: "Plan",
      fork: expected,
    });
  });

  it.each([
    [{ directoryId: "", connector: { kind: "pi" }, sessionId: "s" }],
    [{ directoryId: "d1", connector: { kind: "pi" }, sessionId: "" }],
    [{ directoryId: "d1", connector: {}, sessionId: "s" }],
  ])("refuses %j", (value) => expect(readAttachment(value)).toBeUndefined());
});

describe("folderKey", () => {
  it.each([
    ["/home/ann/app", false, "/home/ann/app"],
    ["/home/ann/app/", false, "/home/ann/app"],
    ["/home/ann/app///", false, "/home/ann/app"],
    ["C:\\Users\\Ann\\App\\", false, "c:/users/ann/app"],
    ["/Users/Ann/App", false, "/users/ann/app"],
    ["/Users/Ann/App", true, "/Users/Ann/App"],
    ["C:\\Users\\Ann\\App", true, "C:/Users/Ann/App"],
  ])("%s (macOS %s) is %s", (path, macos, key) => expect(folderKey(path, macos)).toBe(key));
});

describe("chatRows", () => {
  const own = [chat("a"), chat("b", "/home/ann/app/"), chat("c", "/HOME/ann/App"), chat("d"), chat("e")];
  const others = [chat("x", "/srv/other"), chat("y", "/home/ann/app-2")];

  it("lists the folder's first three chats and counts the rest as hidden", () => {
    const { rows, hidden } = chatRows([...own, ...others], "/home/ann/app", false, false);
    expect(rows.map((r) => [r.chat.id, r.attachable])).toEqual([
      ["a", true],
      ["b", true],
      ["c", true],
    ]);
    expect(hidden).toBe(2);
  });

  it("hides nothing when the folder has three chats or fewer", () => {
    expect(chatRows(own.slice(0, 3), "/home/ann/app", false, false).hidden).toBe(0);
    expect(chatRows([], "/home/ann/app", false, false)).toEqual({ rows: [], hidden: 0 });
  });

  it("with Show all lists every chat of the folder, then the other folders' chats as not attachable", () => {
    const mixed = [others[0]!, own[0]!, own[1]!, others[1]!, own[2]!, own[3]!, own[4]!];
    const { rows, hidden } = chatRows(mixed, "/home/ann/app", true, false);
    expect(rows.map((r) => [r.chat.id, r.attachable])).toEqual([
      ["a", true],
      ["b", true],
      ["c", true],
      ["d", true],
      ["e", true],
      ["x", false],
      ["y", false],
    ]);
    expect(hidden).toBe(0);
  });

  it("with Show all keeps the folder's own chats that the every-folder list left out", () => {
    // The every-folder list holds only the newest chats: "d" and "e" of this folder are not in it.
    const all = [others[0]!, own[0]!, others[1]!];
    const merged = withFolderChats([own[0]!, own[3]!, own[4]!], all);
    expect(merged.map((c) => c.id)).toEqual(["a", "d", "e", "x", "y"]);
    const { rows } = chatRows(merged, "/home/ann/app", true, false);
    expect(rows.map((r) => [r.chat.id, r.attachable])).toEqual([
      ["a", true],
      ["d", true],
      ["e", true],
      ["x", false],
      ["y", false],
    ]);
    expect(withFolderChats(undefined, all)).toEqual(all);
  });

  it("keeps letter case apart on macOS", () => {
    const { rows } = chatRows(own, "/home/ann/app", true, true);
    expect(rows.map((r) => [r.chat.id, r.attachable])).toEqual([
      ["a", true],
      ["b", true],
      ["d", true],
      ["e", true],
      ["c", false],
    ]);
  });
});

describe("attachableChoice", () => {
  const chats = [chat("a"), chat("b", "/srv/other"), chat("a", "/home/ann/app", { connector: "codex" })];

  it.each([
    [undefined, undefined],
    [{ connector: "claude", id: "a" }, chats[0]],
    [{ connector: "codex", id: "a" }, chats[2]],
    // Another folder's chat cannot be attached.
    [{ connector: "claude", id: "b" }, undefined],
    // Nor one that is not in the loaded list.
    [{ connector: "pi", id: "a" }, undefined],
  ] as const)("picking %j gives %j", (picked, expected) =>
    expect(attachableChoice(chats, picked, "/home/ann/app", false)).toBe(expected),
  );
});

describe("forkDefault", () => {
  it.each([
    [undefined, true],
    [attachment({ fork: true }), true],
    [attachment({ fork: false }), false],
  ])("with %j starts as %s", (current, fork) => expect(forkDefault(current)).toBe(fork));
});

describe("mainButtonLabel", () => {
  it.each([
    [undefined, undefined, "Attach"],
    [{ connector: "claude", id: "c2" }, undefined, "Attach"],
    [undefined, attachment(), "Switch"],
    [{ connector: "claude", id: "c2" }, attachment(), "Switch"],
    // The same id of another agent is another chat.
    [{ connector: "codex", id: "c1" }, attachment(), "Switch"],
    [{ connector: "claude", id: "c1" }, attachment(), "Attach"],
  ] as const)("picked %j with %j reads %s", (picked, current, label) =>
    expect(mainButtonLabel(picked, current)).toBe(label),
  );
});

describe("canAttach", () => {
  it.each([
    [undefined, true, undefined, false],
    [chat("c1"), true, undefined, true],
    [chat("c1"), false, undefined, true],
    [chat("c1"), true, attachment({ fork: true }), false],
    [chat("c1"), false, attachment({ fork: true }), true],
    [chat("c2"), true, attachment({ fork: true }), true],
    [chat("c1", "/home/ann/app", { connector: "pi" }), true, attachment(), true],
  ])("%j with fork %s over %j: %s", (picked, fork, current, enabled) =>
    expect(canAttach(picked, fork, current)).toBe(enabled),
  );
});

describe("showAllControl", () => {
  it.each([
    [0, false, { kind: "hint", text: "Ctrl+A shows chats from every folder." }],
    [4, false, { kind: "button", label: "Show all (4 more)" }],
    [1, false, { kind: "button", label: "Show all (1 more)" }],
    [0, true, { kind: "button", label: "Show fewer" }],
  ])("%i hidden, Show all %s: %j", (hidden, showAll, control) =>
    expect(showAllControl(hidden, showAll)).toEqual(control),
  );
});

describe("isShowAllKey", () => {
  const key = (o: Partial<{ key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }>) => ({
    key: "a",
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...o,
  });
  it.each([
    [key({ ctrlKey: true }), true],
    [key({ metaKey: true }), true],
    [key({ key: "A", ctrlKey: true }), true],
    [key({ ctrlKey: true, altKey: true }), false],
    [key({ metaKey: true, altKey: true }), false],
    [key({}), false],
    [key({ key: "b", ctrlKey: true }), false],
  ])("%j: %s", (event, toggles) => expect(isShowAllKey(event)).toBe(toggles));
});

describe("chatAge", () => {
  const now = new Date(2025, 4, 20, 12, 0, 0).getTime();
  const second = 1000;
  const minute = 60 * second;
  const hour = 60 * minute;
  const day = 24 * hour;

  it.each([
    [now, "Just now"],
    [now - 59 * second, "Just now"],
    [now + 30 * second, "Just now"],
    [now - minute, "1 min ago"],
    [now - 59 * minute - 59 * second, "59 min ago"],
    [now - hour, "1 hour ago"],
    [now - 2 * hour + second, "1 hour ago"],
    [now - 2 * hour, "2 hours ago"],
    [now - day + second, "23 hours ago"],
    [now - day, "Yesterday"],
    [now - 2 * day + second, "Yesterday"],
    [now - 2 * day, "2 days ago"],
    [now - 7 * day + second, "6 days ago"],
  ])("a change at %j reads %s", (at, text) => expect(chatAge(at, now)).toBe(text));

  it("gives the local date of a change a week or more ago", () => {
    const at = now - 7 * day;
    expect(chatAge(at, now, "en-US")).toBe(new Date(at).toLocaleDateString("en-US"));
  });

  it("gives nothing when the agent recorded no time", () => expect(chatAge(0, now)).toBeUndefined());
});

describe("the card and row lines", () => {
  it.each([
    [attachment({ fork: true }), "Claude Code · uses a Brisvale copy"],
    [attachment({ connector: "codex", fork: false }), "Codex · continues in meetings"],
  ])("%j reads %s", (current, line) => expect(attachmentLine(current)).toBe(line));

  it.each([
    [{ chat: chat("a", "/srv/x", { connector: "pi" }), attachable: true }, "Pi"],
    [{ chat: chat("a", "/srv/x", { connector: "pi" }), attachable: false }, "Pi · /srv/x"],
  ])("%j reads %s", (row, line) => expect(chatLine(row)).toBe(line));
});

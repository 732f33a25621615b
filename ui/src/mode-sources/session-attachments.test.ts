import { describe, expect, it } from "vitest";
import { SessionAttachments } from "./session-attachments";
import { deferred, settleTimers } from "../testing/deferred";

const row = (directoryId: string, sessionId = "c1", fork = true) => ({
  directoryId,
  connector: { kind: "claude" },
  sessionId,
  title: `Chat ${sessionId}`,
  fork,
});

const settle = settleTimers;

// A store over commands answered by the test, one pending promise per call.
function rig() {
  const calls: { cmd: string; args: Record<string, unknown>; answer: ReturnType<typeof deferred> }[] = [];
  const warnings: string[] = [];
  const store = new SessionAttachments({
    invoke: (cmd, args = {}) => {
      const answer = deferred();
      calls.push({ cmd, args, answer });
      return answer.promise;
    },
    warn: (message) => warnings.push(message),
  });
  const last = (cmd: string) => calls.filter((c) => c.cmd === cmd).at(-1)!;
  return { store, calls, warnings, last };
}

describe("loading", () => {
  it("loads the folders' attachments and knows every folder afterwards", async () => {
    const { store, last } = rig();
    store.setFolders(["d1", "d2"]);
    expect(last("lumivar_attached_sessions").args).toEqual({ directoryIds: ["d1", "d2"] });
    expect(store.state().known).toEqual({});
    last("lumivar_attached_sessions").answer.resolve([row("d2")]);
    await settle();
    expect(store.state().known).toEqual({ d1: true, d2: true });
    expect(Object.keys(store.state().attachments)).toEqual(["d2"]);
  });

  it("loads nothing for no folders and again only when the list changes", () => {
    const { store, calls } = rig();
    store.setFolders([]);
    store.setFolders(["d1"]);
    store.setFolders(["d1"]);
    expect(calls).toHaveLength(1);
  });

  it("drops the answer for a folder list that has changed since", async () => {
    const { store, calls } = rig();
    store.setFolders(["d1"]);
    store.setFolders(["d2"]);
    calls[1]!.answer.resolve([]);
    await settle();
    calls[0]!.answer.resolve([row("d1")]);
    await settle();
    expect(store.state().attachments).toEqual({});
    expect(store.state().known).toEqual({ d2: true });
  });

  it("keeps a folder's attachment when its list is read again but forgets removed folders", async () => {
    const { store, calls } = rig();
    store.setFolders(["d1", "d2"]);
    calls[0]!.answer.resolve([row("d1"), row("d2", "c2")]);
    await settle();
    store.setFolders(["d1"]);
    expect(Object.keys(store.state().attachments)).toEqual(["d1"]);
    expect(store.state().known).toEqual({ d1: true });
  });

  it("keeps the failure for the section and lets the folders be used", async () => {
    const { store, last, warnings } = rig();
    store.setFolders(["d1"]);
    last("lumivar_attached_sessions").answer.reject("database is locked");
    await settle();
    expect(store.state().error).toBe("database is locked");
    expect(store.state().known).toEqual({ d1: true });
    expect(warnings).toHaveLength(1);
  });

  it("does not let a load that began before a change overwrite it", async () => {
    const { store, calls, last } = rig();
    store.setFolders(["d1"]);
    const load = last("lumivar_attached_sessions");
    const attached = store.attach("d1", { connector: "claude", id: "c9" }, false);
    last("lumivar_attach_session").answer.resolve(row("d1", "c9", false));
    await attached;
    load.answer.resolve([row("d1", "c1")]);
    await settle();
    expect(store.state().attachments.d1).toMatchObject({ sessionId: "c9", fork: false });
    expect(calls.map((c) => c.cmd)).toEqual(["lumivar_attached_sessions", "lumivar_attach_session"]);
  });
});

describe("changes", () => {
  async function loaded() {
    const r = rig();
    r.store.setFolders(["d1"]);
    r.last("lumivar_attached_sessions").answer.resolve([row("d1")]);
    await settle();
    return r;
  }

  it("attaches with the chat's agent and id, busy until the answer", async () => {
    const { store, last } = await loaded();
    const done = store.attach("d1", { connector: "pi", id: "p-1234567" }, true);
    expect(store.state().busy).toEqual({ d1: true });
    expect(last("lumivar_attach_session").args).toEqual({
      directoryId: "d1",
      connector: { kind: "pi" },
      sessionId: "p-1234567",
      fork: true,
    });
    last("lumivar_attach_session").answer.resolve({ ...row("d1", "p-1234567"), connector: { kind: "pi" } });
    await done;
    expect(store.state().busy).toEqual({});
    expect(store.state().attachments.d1).toMatchObject({ connector: "pi", sessionId: "p-1234567" });
  });

  it("rejects a failed attach with its text and keeps the old chat", async () => {
    const { store, last } = await loaded();
    const done = store.attach("d1", { connector: "claude", id: "c2" }, true);
    last("lumivar_attach_session").answer.reject("That chat is not in this folder any more. Pick another one.");
    await expect(done).rejects.toThrow("That chat is not in this folder any more. Pick another one.");
    expect(store.state().attachments.d1).toMatchObject({ sessionId: "c1" });
    expect(store.state().busy).toEqual({});
    expect(store.state().error).toBeUndefined();
  });

  it("attaches the same chat again with the new fork value", async () => {
    const { store, last } = await loaded();
    const done = store.setFork(store.state().attachments.d1!, false);
    expect(last("lumivar_attach_session").args).toEqual({
      directoryId: "d1",
      connector: { kind: "claude" },
      sessionId: "c1",
      fork: false,
    });
    last("lumivar_attach_session").answer.resolve(row("d1", "c1", false));
    await done;
    expect(store.state().attachments.d1?.fork).toBe(false);
  });

  it.each([
    ["detach", (s: SessionAttachments) => s.detach("d1"), "lumivar_detach_session"],
    ["fork", (s: SessionAttachments) => s.setFork(s.state().attachments.d1!, false), "lumivar_attach_session"],
  ])("keeps a failed %s for the section", async (_name, change, cmd) => {
    const { store, last, warnings } = await loaded();
    const done = change(store);
    last(cmd).answer.reject("no database for this user");
    await done;
    expect(store.state().error).toBe("no database for this user");
    expect(store.state().attachments.d1).toMatchObject({ sessionId: "c1", fork: true });
    expect(warnings).toHaveLength(1);
    // An attach that works afterwards no longer shows it.
    const next = store.attach("d1", { connector: "claude", id: "c2" }, true);
    last("lumivar_attach_session").answer.resolve(row("d1", "c2"));
    await next;
    expect(store.state().error).toBeUndefined();
  });

  it("detaches and ignores a second change while one runs", async () => {
    const { store, calls, last } = await loaded();
    const done = store.detach("d1");
    void store.setFork(store.state().attachments.d1!, false);
    expect(calls.filter((c) => c.cmd !== "lumivar_attached_sessions").map((c) => c.cmd)).toEqual([
      "lumivar_detach_session",
    ]);
    last("lumivar_detach_session").answer.resolve(null);
    await done;
    expect(store.state().attachments).toEqual({});
  });

  it("drops the answer of a change to a folder that was disconnected meanwhile", async () => {
    const { store, last } = await loaded();
    const done = store.attach("d1", { connector: "claude", id: "c2" }, true);
    store.setFolders(["d2"]);
    last("lumivar_attach_session").answer.resolve(row("d1", "c2"));
    await done;
    expect(store.state().attachments).toEqual({});
  });
});

describe("chats", () => {
  it("lists a folder's chats, or every folder's with null", async () => {
    const { store, last } = rig();
    const listed = store.chats("/srv/app");
    expect(last("lumivar_agent_sessions").args).toEqual({ folder: "/srv/app" });
    last("lumivar_agent_sessions").answer.resolve([
      { connector: { kind: "codex" }, id: "x-12345678", title: "T", folder: "/srv/app", updatedMs: 3 },
      { connector: { kind: "unknown" }, id: "y", title: "T", folder: "/srv/app", updatedMs: 3 },
    ]);
    expect((await listed).map((c) => c.id)).toEqual(["x-12345678"]);
    void store.chats(null);
    expect(last("lumivar_agent_sessions").args).toEqual({ folder: null });
  });
});

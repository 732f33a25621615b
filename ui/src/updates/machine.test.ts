import type { MockInstance } from "vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeUpdater, Refuse } from "./fake-updater";
import type { UpdateMachine } from "./machine";
import {
  createUpdateMachine,
  downloadFailedMessage,
  installFailedMessage,
  installingKey,
  meetingRunningMessage,
  progressEvent,
} from "./machine";
import type { UpdatePolicy } from "./policy";

const policy = (o: Partial<UpdatePolicy> = {}): UpdatePolicy => ({
  updateAvailable: true,
  latestVersion: "1.2.0",
  currentVersion: "1.1.76",
  notes: "",
  downloadUrl: "https://example.com/brisvale-1.2.0.dmg",
  silent: false,
  mandatory: false,
  reloginRequiredVersion: null,
  ...o,
});
const noUpdate = policy({ updateAvailable: false, latestVersion: null });

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let warn: MockInstance<typeof console.warn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

const warned = (prefix: string) => warn.mock.calls.some((call) => call[0] === prefix);

function machineWith(fake: FakeUpdater): UpdateMachine {
  return createUpdateMachine(fake.deps());
}

describe("an update machine where the back end cannot update the app", () => {
  it("opens the download page and minimises the window, staying idle", async () => {
    const fake = new FakeUpdater().answer("self_update_supported", false).answer("open_update_location", null);
    const machine = machineWith(fake);
    machine.applyPolicy(policy());
    await settle();
    await machine.startUpdate("https://example.com/brisvale-1.2.0.dmg");

    expect(fake.argsOf("open_update_location")).toEqual([{ downloadUrl: "https://example.com/brisvale-1.2.0.dmg" }]);
    expect(fake.minimized).toHaveLength(1);
    expect(fake.count("prepare_update")).toBe(0);
    expect(machine.getSnapshot()).toMatchObject({ selfUpdate: false, state: { phase: "idle" } });
  });

  it("still minimises when the page cannot be opened, and logs both failures", async () => {
    const fake = new FakeUpdater()
      .answer("self_update_supported", false)
      .answer("open_update_location", new Refuse("no download URL available for this platform"));
    fake.minimizeFails = true;
    const machine = machineWith(fake);
    await machine.startUpdate(null);

    expect(fake.argsOf("open_update_location")).toEqual([{ downloadUrl: null }]);
    expect(fake.minimized).toHaveLength(1);
    expect(warned("[Updater] failed to open update location:")).toBe(true);
    expect(warned("[Updater] could not minimise the window:")).toBe(true);
  });

  it("counts a failed self_update_supported as not supported and asks it only once", async () => {
    const fake = new FakeUpdater()
      .answer("self_update_supported", new Refuse("boom"))
      .answer("open_update_location", null);
    const machine = machineWith(fake);
    machine.applyPolicy(policy());
    await machine.startUpdate(null);
    await machine.startUpdate(null);

    expect(machine.getSnapshot().selfUpdate).toBe(false);
    expect(fake.count("self_update_supported")).toBe(1);
    expect(fake.count("open_update_location")).toBe(2);
  });
});

describe("the background download", () => {
  const selfUpdating = () => new FakeUpdater().answer("self_update_supported", true);

  it("follows the progress events and ends ready with the answered version", async () => {
    const fake = selfUpdating();
    const answer = deferred<unknown>();
    fake.answer("prepare_update", () => answer.promise);
    const machine = machineWith(fake);
    machine.applyPolicy(policy());
    await settle();

    expect(machine.getSnapshot().state).toEqual({ phase: "downloading", percent: null });
    fake.send(progressEvent, { downloaded: 50, total: 200 });
    expect(machine.getSnapshot().state).toEqual({ phase: "downloading", percent: 25 });
    fake.send(progressEvent, { downloaded: 60, total: null });
    expect(machine.getSnapshot().state).toEqual({ phase: "downloading", percent: null });

    answer.resolve("1.2.0");
    await settle();
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.0" });
    expect(fake.listeners.get(progressEvent)?.size ?? 0).toBe(0);
  });

  it("ends idle when the back end has nothing to download", async () => {
    const fake = selfUpdating().answer("prepare_update", null);
    const machine = machineWith(fake);
    machine.applyPolicy(policy());
    await settle();
    expect(machine.getSnapshot().state).toEqual({ phase: "idle" });
  });

  it("joins a download in flight", async () => {
    const fake = selfUpdating();
    const answer = deferred<unknown>();
    fake.answer("prepare_update", () => answer.promise);
    const machine = machineWith(fake);
    const first = machine.backgroundDownload(false, "1.2.0");
    const second = machine.backgroundDownload(true, "1.2.0");
    answer.resolve("1.2.0");
    await Promise.all([first, second]);
    expect(fake.count("prepare_update")).toBe(1);
  });

  it("does not download again a version that is ready, unless forced", async () => {
    const fake = selfUpdating().answer("prepare_update", "1.2.0");
    const machine = machineWith(fake);
    await machine.backgroundDownload(false, "1.2.0");
    await machine.backgroundDownload(false, "1.2.0");
    expect(fake.count("prepare_update")).toBe(1);

    await machine.backgroundDownload(false, "1.3.0");
    expect(fake.count("prepare_update")).toBe(2);
    // A forced download of a ready update keeps it ready while it runs.
    const answer = deferred<unknown>();
    fake.answer("prepare_update", () => answer.promise);
    const forced = machine.backgroundDownload(true, "1.2.0");
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.0" });
    answer.resolve("1.2.0");
    await forced;
    expect(fake.count("prepare_update")).toBe(3);
  });

  it("after a failure shows the error and waits 30 s, then doubling, before an automatic retry", async () => {
    const fake = selfUpdating().answer("prepare_update", new Refuse("update check failed: offline"));
    const machine = machineWith(fake);
    await machine.backgroundDownload(false, "1.2.0");
    expect(machine.getSnapshot().state).toEqual({ phase: "error", message: downloadFailedMessage });
    expect(warned("[Updater] background download failed:")).toBe(true);

    fake.clock += 29_999;
    await machine.backgroundDownload(false, "1.2.0");
    expect(fake.count("prepare_update")).toBe(1);
    fake.clock += 1;
    await machine.backgroundDownload(false, "1.2.0");
    expect(fake.count("prepare_update")).toBe(2);

    // The second failure waits 60 s; a forced download does not wait.
    fake.clock += 59_999;
    await machine.backgroundDownload(false, "1.2.0");
    expect(fake.count("prepare_update")).toBe(2);
    fake.answer("prepare_update", "1.2.0");
    await machine.backgroundDownload(true, "1.2.0");
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.0" });

    // Success forgot the failures: the next failure waits 30 s again.
    fake.answer("prepare_update", new Refuse("again"));
    await machine.backgroundDownload(false, "1.3.0");
    fake.clock += 30_000;
    await machine.backgroundDownload(false, "1.3.0");
    expect(fake.count("prepare_update")).toBe(5);
  });

  it.each([
    ["ready", "1.2.0"],
    ["error", new Refuse("offline")],
  ])("is cleared from %s when a policy says there is no update", async (_phase, first) => {
    const fake = selfUpdating().answer("prepare_update", first);
    const machine = machineWith(fake);
    await machine.backgroundDownload(false, "1.2.0");
    fake.answer("prepare_update", null);
    machine.applyPolicy(noUpdate);
    await settle();
    expect(fake.count("prepare_update")).toBe(2);
    expect(machine.getSnapshot().state).toEqual({ phase: "idle" });
  });

  it("turns a failed download into idle when the clearing download fails too", async () => {
    const fake = selfUpdating().answer("prepare_update", new Refuse("offline"));
    const machine = machineWith(fake);
    await machine.backgroundDownload(false, "1.2.0");
    machine.applyPolicy(noUpdate);
    await settle();
    expect(fake.count("prepare_update")).toBe(2);
    expect(machine.getSnapshot().state).toEqual({ phase: "idle" });
  });

  it("does nothing on a policy without an update while idle", async () => {
    const fake = selfUpdating();
    const machine = machineWith(fake);
    machine.applyPolicy(noUpdate);
    await settle();
    expect(fake.count("prepare_update")).toBe(0);
  });

  it("acts on the newest policy only when several arrive before the back end said it can update", async () => {
    const fake = new FakeUpdater().answer("prepare_update", "1.2.0");
    const supported = deferred<unknown>();
    fake.answer("self_update_supported", () => supported.promise);
    const machine = machineWith(fake);
    machine.applyPolicy(policy());
    machine.applyPolicy(noUpdate);
    supported.resolve(true);
    await settle();
    expect(fake.count("prepare_update")).toBe(0);
    expect(machine.getSnapshot().policy).toBe(noUpdate);
  });
});

describe("startUpdate where the back end updates the app", () => {
  async function readyMachine(apply: unknown) {
    const fake = new FakeUpdater()
      .answer("self_update_supported", true)
      .answer("prepare_update", "1.2.0")
      .answer("apply_update", apply)
      .answer("open_update_location", null);
    const machine = machineWith(fake);
    machine.applyPolicy(policy());
    await settle();
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.0" });
    return { fake, machine };
  }

  it("installs a ready update, noting the version first, and stays ready while the app restarts", async () => {
    const { fake, machine } = await readyMachine(() => {
      expect(fake.items.get(installingKey)).toBe("1.2.0");
      expect(machine.getSnapshot().state).toEqual({ phase: "applying", version: "1.2.0" });
      return null;
    });
    await machine.startUpdate(policy().downloadUrl);
    expect(fake.count("apply_update")).toBe(1);
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.0" });
  });

  it("goes back to ready with a message when a meeting is in progress", async () => {
    const { machine, fake } = await readyMachine(new Refuse("MEETING_IN_PROGRESS"));
    await machine.startUpdate(null);
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.0", message: meetingRunningMessage });
    expect(fake.count("open_update_location")).toBe(0);
  });

  it.each(["NOT_READY", "the staged update is damaged"])("downloads again after %s", async (text) => {
    const { machine, fake } = await readyMachine(new Refuse(text));
    fake.answer("prepare_update", "1.2.1");
    await machine.startUpdate(null);
    expect(fake.count("prepare_update")).toBe(2);
    expect(machine.getSnapshot().state).toEqual({ phase: "ready", version: "1.2.1" });
  });

  it("opens the download page when the install fails otherwise", async () => {
    const { machine, fake } = await readyMachine(new Refuse("disk full"));
    await machine.startUpdate("https://example.com/brisvale-1.2.0.dmg");
    expect(machine.getSnapshot().state).toEqual({ phase: "error", message: installFailedMessage });
    expect(warned("[Updater] install failed, opening the download instead:")).toBe(true);
    expect(fake.argsOf("open_update_location")).toEqual([{ downloadUrl: "https://example.com/brisvale-1.2.0.dmg" }]);
    expect(fake.minimized).toHaveLength(1);
  });

  it("downloads first when nothing is ready, and installs only what became ready", async () => {
    const fake = new FakeUpdater()
      .answer("self_update_supported", true)
      .answer("prepare_update", null)
      .answer("apply_update", null);
    const machine = machineWith(fake);
    await machine.startUpdate(null);
    expect(fake.count("prepare_update")).toBe(1);
    expect(fake.count("apply_update")).toBe(0);

    fake.answer("prepare_update", "1.2.0");
    await machine.startUpdate(null);
    expect(fake.count("apply_update")).toBe(1);
  });

  it("does nothing while a download or an install runs", async () => {
    const fake = new FakeUpdater().answer("self_update_supported", true);
    const download = deferred<unknown>();
    fake.answer("prepare_update", () => download.promise);
    const machine = machineWith(fake);
    const first = machine.startUpdate(null);
    await settle();
    expect(machine.getSnapshot().state.phase).toBe("downloading");
    await machine.startUpdate(null);

    const install = deferred<unknown>();
    fake.answer("apply_update", () => install.promise);
    download.resolve("1.2.0");
    await settle();
    expect(machine.getSnapshot().state.phase).toBe("applying");
    await machine.startUpdate(null);
    install.resolve(null);
    await first;
    expect(fake.count("prepare_update")).toBe(1);
    expect(fake.count("apply_update")).toBe(1);
  });

  it("installs once when pressed twice at the same moment, ready or not", async () => {
    const { machine, fake } = await readyMachine(null);
    await Promise.all([machine.startUpdate(null), machine.startUpdate(null)]);
    expect(fake.count("apply_update")).toBe(1);

    const idle = new FakeUpdater()
      .answer("self_update_supported", true)
      .answer("prepare_update", "1.2.0")
      .answer("apply_update", null);
    const fresh = machineWith(idle);
    await Promise.all([fresh.startUpdate(null), fresh.startUpdate(null)]);
    expect(idle.count("prepare_update")).toBe(1);
    expect(idle.count("apply_update")).toBe(1);
  });
});

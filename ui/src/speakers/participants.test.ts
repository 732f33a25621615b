import { describe, expect, it } from "vitest";
import type { Participant } from "./participants";
import { ParticipantsController, addedText, readParticipants, samplesText } from "./participants";

const dana = {
  id: "p1",
  name: "Dana",
  embedding_count: 3,
  created_at: Date.UTC(2026, 2, 5, 12),
  updated_at: 0,
  last_seen_at: null,
  is_active: true,
  needs_reenrollment: false,
};
const omar = { ...dana, id: "p2", name: "Omar", needs_reenrollment: true };
const person = (over: Partial<Participant> = {}): Participant => ({
  id: "p1",
  name: "Dana",
  createdAt: dana.created_at,
  embeddingCount: 3,
  needsReenrollment: false,
  ...over,
});

type Handler = (args: Record<string, unknown> | undefined) => unknown;

// A controller over scripted commands; a handler that throws rejects with its text.
function pageRig(handlers: Record<string, Handler>, names: (string | undefined)[] = []) {
  const calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  const toasts: string[][] = [];
  const errors: string[][] = [];
  const controller = new ParticipantsController({
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      const handler = handlers[cmd];
      if (handler === undefined) return Promise.reject(`unknown command ${cmd}`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    askName: () => Promise.resolve(names.shift()),
    toast: (title, description) => toasts.push([title, description]),
    errorToast: (title, description) => errors.push([title, description]),
    log: () => {},
  });
  const commands = () => calls.map((c) => c.cmd);
  return { controller, calls, commands, toasts, errors };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("readParticipants", () => {
  it("reads the people of a get_speakers answer and skips what is not one", () => {
    expect(readParticipants({ speakers: [dana, { name: "no id" }, omar], total: 3 })).toEqual([
      person(),
      person({ id: "p2", name: "Omar", needsReenrollment: true }),
    ]);
  });

  it.each([null, [], { total: 0 }, "list"])("refuses %j", (answer) => {
    expect(readParticipants(answer)).toBeUndefined();
  });
});

describe("the texts of a row", () => {
  it("shows the local date with year, short month and day", () => {
    expect(addedText(Date.UTC(2026, 2, 5, 12), "en-US")).toBe("Added Mar 5, 2026");
  });

  it.each<[Partial<Participant>, string]>([
    [{ embeddingCount: 4 }, "4 samples"],
    [{ needsReenrollment: true, embeddingCount: 4 }, "Name this voice again after a meeting (same name) to refresh it"],
  ])("%j reads %s", (over, text) => {
    expect(samplesText(person(over))).toBe(text);
  });
});

describe("loading", () => {
  it("shows the list", async () => {
    const { controller } = pageRig({ get_speakers: () => ({ speakers: [dana], total: 1 }) });
    await controller.load();
    expect(controller.state()).toEqual({ participants: [person()], loading: false, loadFailed: false, adding: false });
  });

  it.each<[string, Handler]>([
    [
      "a failed command",
      () => {
        throw "database locked";
      },
    ],
    ["an unreadable answer", () => ({ rows: [] })],
  ])("%s shows the error toast and the retry state", async (_, handler) => {
    const { controller, errors } = pageRig({ get_speakers: handler });
    await controller.load();
    expect(errors).toEqual([["Couldn't load participants", "Please try again in a moment."]]);
    expect(controller.state()).toMatchObject({ participants: undefined, loadFailed: true, loading: false });
  });

  it("a failed reload keeps the list shown", async () => {
    let fail = false;
    const { controller } = pageRig({
      get_speakers: () => {
        if (fail) throw "database locked";
        return { speakers: [dana] };
      },
    });
    await controller.load();
    fail = true;
    await controller.load();
    expect(controller.state().participants).toEqual([person()]);
  });

  it("a list that arrives after a rename does not undo it", async () => {
    let answer: (value: unknown) => void = () => {};
    const { controller } = pageRig({
      get_speakers: () => new Promise((resolve) => (answer = resolve)),
      update_speaker_name: (args) => ({ ...dana, name: args?.newName }),
    });
    const first = controller.load();
    answer({ speakers: [dana] });
    await first;
    const stale = controller.load();
    await controller.rename("p1", "Dana Lee");
    answer({ speakers: [dana] });
    await stale;
    expect(controller.state().participants?.map((p) => p.name)).toEqual(["Dana Lee"]);
    expect(controller.state().loading).toBe(false);
  });
});

describe("adding", () => {
  const audio = "/home/dev/dana.wav";

  it("picks an audio file, asks the name, enrols, tells and reloads", async () => {
    let enrolled = false;
    const { controller, calls, toasts } = pageRig(
      {
        "plugin:dialog|open": () => audio,
        enroll_speaker_from_file: () => {
          enrolled = true;
          return { outcome: "enrolled", speaker: dana };
        },
        get_speakers: () => ({ speakers: enrolled ? [dana] : [] }),
      },
      ["  Dana "],
    );
    await controller.add();
    await settle();
    expect(calls).toEqual([
      {
        cmd: "plugin:dialog|open",
        args: {
          options: {
            multiple: false,
            directory: false,
            filters: [{ name: "Audio", extensions: ["wav", "mp3", "m4a", "flac", "ogg"] }],
          },
        },
      },
      { cmd: "enroll_speaker_from_file", args: { path: audio, name: "Dana" } },
      { cmd: "get_speakers", args: undefined },
    ]);
    expect(toasts).toEqual([["Added Dana", "Their voice will be recognised in future meetings."]]);
    expect(controller.state()).toMatchObject({ participants: [person()], adding: false });
  });

  it.each<[string, unknown, (string | undefined)[]]>([
    ["no file chosen", null, ["Dana"]],
    ["an empty name", audio, ["   "]],
    ["the name prompt closed", audio, [undefined]],
  ])("%s cancels quietly", async (_, chosen, names) => {
    const { controller, commands, toasts, errors } = pageRig({ "plugin:dialog|open": () => chosen }, names);
    await controller.add();
    expect(commands()).toEqual(["plugin:dialog|open"]);
    expect([toasts, errors, controller.state().adding]).toEqual([[], [], false]);
  });

  it("a failed enrolment shows the recording hint and no success", async () => {
    const { controller, toasts, errors, commands } = pageRig(
      {
        "plugin:dialog|open": () => audio,
        enroll_speaker_from_file: () => {
          throw "audio too short";
        },
      },
      ["Dana"],
    );
    await controller.add();
    expect(errors).toEqual([
      ["Couldn't add participant", "Use a clear recording of one voice, at least 5 seconds long."],
    ]);
    expect(toasts).toEqual([]);
    expect(commands()).not.toContain("get_speakers");
  });

  it("a name already saved is no success: the parked enrolment is dropped", async () => {
    const { controller, toasts, errors, commands } = pageRig(
      {
        "plugin:dialog|open": () => audio,
        enroll_speaker_from_file: () => ({ outcome: "name_exists", candidates: [] }),
        cancel_speaker_enrollment: () => null,
      },
      ["Dana"],
    );
    await controller.add();
    expect(commands()).toEqual(["plugin:dialog|open", "enroll_speaker_from_file", "cancel_speaker_enrollment"]);
    expect(toasts).toEqual([]);
    expect(errors[0]?.[0]).toBe("Couldn't add participant");
    expect(errors[0]?.[1]).toContain("Dana");
  });

  it("one add at a time", async () => {
    let choose: (value: unknown) => void = () => {};
    const { controller, commands } = pageRig({ "plugin:dialog|open": () => new Promise((r) => (choose = r)) });
    const first = controller.add();
    expect(controller.state().adding).toBe(true);
    await controller.add();
    choose(null);
    await first;
    expect(commands()).toEqual(["plugin:dialog|open"]);
  });
});

describe("editing and deleting", () => {
  async function loaded(handlers: Record<string, Handler>) {
    const rig = pageRig({ get_speakers: () => ({ speakers: [dana, omar] }), ...handlers });
    await rig.controller.load();
    return rig;
  }

  it("a rename sends the trimmed name and replaces the person with the answer", async () => {
    const { controller, calls } = await loaded({
      update_speaker_name: (args) => ({ ...omar, name: args?.newName, needs_reenrollment: false }),
    });
    expect(await controller.rename("p2", "  Omar K ")).toBe(true);
    expect(calls.at(-1)).toEqual({ cmd: "update_speaker_name", args: { speakerId: "p2", newName: "Omar K" } });
    expect(controller.state().participants?.map((p) => [p.name, p.needsReenrollment])).toEqual([
      ["Dana", false],
      ["Omar K", false],
    ]);
  });

  it("a blank rename sends nothing", async () => {
    const { controller, commands } = await loaded({});
    expect(await controller.rename("p1", "  ")).toBe(false);
    expect(commands()).toEqual(["get_speakers"]);
  });

  it.each<[string, "rename" | "remove", string[]]>([
    ["rename", "rename", ["Couldn't update participant", "Please try again."]],
    ["delete", "remove", ["Couldn't delete participant", "Please try again."]],
  ])("a failed %s keeps the list and shows its toast", async (_, action, toast) => {
    const fail = () => {
      throw "database locked";
    };
    const { controller, errors } = await loaded({ update_speaker_name: fail, delete_speaker: fail });
    const before = controller.state().participants;
    expect(await (action === "rename" ? controller.rename("p1", "X") : controller.remove("p1"))).toBe(false);
    expect(controller.state().participants).toEqual(before);
    expect(errors).toEqual([toast]);
  });

  it("a delete removes the person", async () => {
    const { controller, calls } = await loaded({ delete_speaker: () => true });
    expect(await controller.remove("p1")).toBe(true);
    expect(calls.at(-1)).toEqual({ cmd: "delete_speaker", args: { speakerId: "p1" } });
    expect(controller.state().participants?.map((p) => p.id)).toEqual(["p2"]);
  });
});

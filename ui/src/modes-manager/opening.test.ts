import { describe, expect, it } from "vitest";
import type { FlagStore } from "./opening";
import { clearMountFlags, mountRequest } from "./opening";

const store = (values: Record<string, string>): FlagStore & { values: Record<string, string> } => ({
  values,
  get: (key) => values[key] ?? null,
  remove: (key) => {
    delete values[key];
  },
});

describe("the flags read at mount", () => {
  it.each([
    ["nothing set", {}, {}, undefined, {}, {}],
    ["a new mode asked for", { "open-new-mode-on-mount": "1" }, {}, "new-mode", {}, {}],
    ["the manager from the title bar's session flag", {}, { "open-modes-on-mount": "1" }, "manager", {}, {}],
    ["the manager from the assist bar's local flag", { "open-modes-on-mount": "1" }, {}, "manager", {}, {}],
    [
      "a new mode first, the manager flag left for later",
      { "open-new-mode-on-mount": "1", "open-modes-on-mount": "1" },
      {},
      "new-mode",
      { "open-modes-on-mount": "1" },
      {},
    ],
    ["a flag that is not 1", { "open-new-mode-on-mount": "0" }, {}, undefined, { "open-new-mode-on-mount": "0" }, {}],
  ])("%s", (_, localValues, sessionValues, request, localAfter, sessionAfter) => {
    const local = store({ ...localValues });
    const session = store({ ...sessionValues });
    const read = mountRequest(local, session);
    expect(read).toBe(request);
    clearMountFlags(read, local, session);
    expect(local.values).toEqual(localAfter);
    expect(session.values).toEqual(sessionAfter);
  });
});

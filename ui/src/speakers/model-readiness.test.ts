import { describe, expect, it } from "vitest";
import { createModelReadiness, verificationEnabled } from "./model-readiness";

type Answer = () => Promise<unknown>;

function readinessRig(answers: Record<string, Answer>) {
  const calls: string[] = [];
  const logs: string[] = [];
  const readiness = createModelReadiness({
    invoke: (cmd) => {
      calls.push(cmd);
      const answer = answers[cmd];
      return answer === undefined ? Promise.reject(`unknown command ${cmd}`) : answer();
    },
    log: (line) => logs.push(line),
  });
  return { readiness, calls, logs };
}

const gate = () => {
  let open: (value: unknown) => void = () => {};
  const promise = new Promise<unknown>((resolve) => (open = resolve));
  return { promise, open };
};

describe("verificationEnabled", () => {
  it.each<[string | null, boolean]>([
    [null, true],
    ["true", true],
    ["", true],
    ["false", false],
  ])("the stored value %j gives %j", (stored, on) => {
    expect(verificationEnabled(stored)).toBe(on);
  });
});

describe("model readiness", () => {
  it.each<[string, Record<string, Answer>, string[], boolean]>([
    [
      "a loaded model is ready without a load",
      { is_speaker_verification_ready: () => Promise.resolve(true) },
      ["is_speaker_verification_ready"],
      true,
    ],
    [
      "a model not loaded is loaded",
      {
        is_speaker_verification_ready: () => Promise.resolve(false),
        init_speaker_verification: () => Promise.resolve(true),
      },
      ["is_speaker_verification_ready", "init_speaker_verification"],
      true,
    ],
    [
      "a failed load leaves it not ready",
      {
        is_speaker_verification_ready: () => Promise.resolve(false),
        init_speaker_verification: () => Promise.reject("model file missing"),
      },
      ["is_speaker_verification_ready", "init_speaker_verification"],
      false,
    ],
    [
      "a failed check still tries the load",
      {
        is_speaker_verification_ready: () => Promise.reject("busy"),
        init_speaker_verification: () => Promise.resolve(true),
      },
      ["is_speaker_verification_ready", "init_speaker_verification"],
      true,
    ],
  ])("%s", async (_, answers, expectedCalls, ready) => {
    const { readiness, calls } = readinessRig(answers);
    await readiness.refresh(true);
    expect(calls).toEqual(expectedCalls);
    expect(readiness.ready()).toBe(ready);
  });

  it("logs a failed load", async () => {
    const { readiness, logs } = readinessRig({
      is_speaker_verification_ready: () => Promise.resolve(false),
      init_speaker_verification: () => Promise.reject("model file missing"),
    });
    await readiness.refresh(true);
    expect(logs).toEqual(["[Speaker Verification] model not loaded: model file missing"]);
  });

  it("loads once at a time", async () => {
    const load = gate();
    const { readiness, calls } = readinessRig({
      is_speaker_verification_ready: () => Promise.resolve(false),
      init_speaker_verification: () => load.promise,
    });
    const first = readiness.refresh(true);
    const second = readiness.refresh(true);
    load.open(true);
    await Promise.all([first, second]);
    expect(calls.filter((c) => c === "init_speaker_verification")).toHaveLength(1);
    expect(readiness.ready()).toBe(true);
  });

  it("with the switch off it is not ready, even when a load ends afterwards", async () => {
    const load = gate();
    const { readiness, calls } = readinessRig({
      is_speaker_verification_ready: () => Promise.resolve(false),
      init_speaker_verification: () => load.promise,
    });
    const started = readiness.refresh(true);
    void readiness.refresh(false);
    load.open(true);
    await started;
    expect(readiness.ready()).toBe(false);
    await readiness.refresh(false);
    expect(calls).toHaveLength(2);
  });

  it("tells listeners when readiness changes", async () => {
    const { readiness } = readinessRig({ is_speaker_verification_ready: () => Promise.resolve(true) });
    const seen: boolean[] = [];
    readiness.subscribe(() => seen.push(readiness.ready()));
    await readiness.refresh(true);
    await readiness.refresh(true);
    await readiness.refresh(false);
    expect(seen).toEqual([true, false]);
  });
});

import { describe, expect, it } from "vitest";
import type { SpeakerIdentity } from "./cluster-names";
import {
  createSpeakerIdentity,
  identityEvent,
  mergeClusterNames,
  readIdentity,
  readStoredNames,
} from "./cluster-names";

// A speaker identity over scripted events and command answers.
function identityRig(storedAnswer: () => Promise<unknown> = () => Promise.resolve({})) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const invokes: { cmd: string; args: Record<string, unknown> }[] = [];
  const logs: string[] = [];
  const identity: SpeakerIdentity = createSpeakerIdentity({
    invoke: (cmd, args) => {
      invokes.push({ cmd, args });
      return storedAnswer();
    },
    subscribe: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    log: (line) => logs.push(line),
  });
  const identify = (cluster_id: string, speaker_name: string, high_confidence: boolean) =>
    handlers.get(identityEvent)?.({ cluster_id, speaker_id: "p1", speaker_name, similarity: 0.8, high_confidence });
  return { identity, identify, invokes, logs, handlers };
}

const introducing = (voice: string, name: string) => [{ text: `[${voice}] I'm ${name}` }];

describe("mergeClusterNames", () => {
  it("puts stored names over inferred ones and identified names over both", () => {
    expect(
      mergeClusterNames(
        { R1: "Inferred", R2: "Inferred", R4: "Inferred" },
        { R2: "Stored", R3: "Stored" },
        { R3: "Live", R4: "Live" },
      ),
    ).toEqual({ R1: "Inferred", R2: "Stored", R3: "Live", R4: "Live" });
  });
});

describe("readIdentity and readStoredNames", () => {
  it.each<[string, unknown, ReturnType<typeof readIdentity>]>([
    [
      "a full payload",
      { cluster_id: "R2", speaker_name: " Dana ", high_confidence: true },
      { clusterId: "R2", speakerName: "Dana", highConfidence: true },
    ],
    [
      "a missing confidence counts as low",
      { cluster_id: "R2", speaker_name: "Dana" },
      { clusterId: "R2", speakerName: "Dana", highConfidence: false },
    ],
    ["a blank name", { cluster_id: "R2", speaker_name: "  ", high_confidence: true }, undefined],
    ["no cluster", { speaker_name: "Dana", high_confidence: true }, undefined],
    ["not an object", "R2", undefined],
  ])("%s", (_, payload, expected) => {
    expect(readIdentity(payload)).toEqual(expected);
  });

  it("keeps only named voices of a stored answer", () => {
    expect(readStoredNames({ R1: "Dana", R2: "", R3: 7 })).toEqual({ R1: "Dana" });
    expect(readStoredNames(null)).toEqual({});
    expect(readStoredNames(["R1"])).toEqual({});
  });
});

describe("the speaker identity of a meeting", () => {
  it("a low-confidence identity never names; a later high-confidence one replaces an inferred name", async () => {
    const { identity, identify, logs } = identityRig();
    await identity.beginCaptureSession();
    identity.setTranscript(introducing("R1", "Omar"));
    expect(identity.nameFor("R1")).toBe("Omar");
    identify("R1", "Dana", false);
    identify("R2", "Lena", false);
    expect(identity.clusterNames()).toEqual({ R1: "Omar" });
    expect(logs.some((l) => l.includes("low confidence"))).toBe(true);
    identify("R1", "Dana", true);
    expect(identity.nameFor("R1")).toBe("Dana");
    identity.setTranscript(introducing("R1", "Omar"));
    expect(identity.nameFor("R1")).toBe("Dana");
  });

  it("loads the names stored with a resumed meeting under the live ones", async () => {
    const { identity, identify, invokes } = identityRig(() => Promise.resolve({ R1: "Stored One", R2: "Stored Two" }));
    await identity.beginCaptureSession("sysaudio_conv_1");
    expect(invokes).toEqual([{ cmd: "db_get_meeting_cluster_names", args: { conversationId: "sysaudio_conv_1" } }]);
    identify("R2", "Live Two", true);
    identity.setTranscript(introducing("R1", "Omar"));
    expect(identity.clusterNames()).toEqual({ R1: "Stored One", R2: "Live Two" });
  });

  it("a new capture session forgets identified and stored names", async () => {
    const { identity, identify } = identityRig(() => Promise.resolve({ R3: "Stored" }));
    await identity.beginCaptureSession("sysaudio_conv_1");
    identify("R1", "Dana", true);
    expect(identity.clusterNames()).toEqual({ R1: "Dana", R3: "Stored" });
    await identity.beginCaptureSession();
    expect(identity.clusterNames()).toEqual({});
  });

  it("stored names that arrive after a newer session began are dropped", async () => {
    let answer: (value: unknown) => void = () => {};
    const { identity } = identityRig(() => new Promise((resolve) => (answer = resolve)));
    const resumed = identity.beginCaptureSession("sysaudio_conv_old");
    void identity.beginCaptureSession();
    answer({ R1: "Old" });
    await resumed;
    expect(identity.clusterNames()).toEqual({});
  });

  it("a failed load of stored names is logged and leaves the meeting running", async () => {
    const { identity, logs } = identityRig(() => Promise.reject("database locked"));
    await identity.beginCaptureSession("sysaudio_conv_1");
    identity.setTranscript(introducing("R2", "Lena"));
    expect(identity.clusterNames()).toEqual({ R2: "Lena" });
    expect(logs).toContain("[Speaker Verification] stored voice names not loaded: database locked");
  });

  it("inferred names follow the transcript only while capturing", async () => {
    const { identity } = identityRig();
    identity.setTranscript(introducing("R1", "Omar"));
    expect(identity.clusterNames()).toEqual({});
    await identity.beginCaptureSession();
    identity.setTranscript(introducing("R1", "Omar"));
    expect(identity.clusterNames()).toEqual({ R1: "Omar" });
    identity.endCapture();
    expect(identity.clusterNames()).toEqual({});
  });

  it("logs a voice turning named or anonymous, not a rename", async () => {
    const { identity, logs } = identityRig();
    await identity.beginCaptureSession();
    identity.setTranscript(introducing("R1", "Omar"));
    identity.setTranscript([...introducing("R1", "Eric"), ...introducing("R1", "Eric")]);
    identity.endCapture();
    expect(logs.filter((l) => l.startsWith("[Attribution] speaker_name label="))).toEqual([
      "[Attribution] speaker_name label=R1 name=Omar",
      "[Attribution] speaker_name label=R1 name=none",
    ]);
  });

  it("tells listeners of changes only, and stops listening when disposed", async () => {
    const { identity, identify, handlers } = identityRig();
    await identity.beginCaptureSession();
    let heard = 0;
    identity.subscribe(() => heard++);
    identify("R1", "Dana", true);
    identify("R1", "Dana", true);
    identity.setTranscript([]);
    expect(heard).toBe(1);
    identity.dispose();
    expect(handlers.has(identityEvent)).toBe(false);
  });
});

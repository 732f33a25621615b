import { act, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { TestShell } from "../test-shell";
import { testShell } from "../test-shell";
import { ShellContext } from "../shell/ShellContext";
import { useSpeakerName, useSpeakerVerificationModel } from "./speaker-hooks";
import { speakerServices } from "./window-services";

function LineLabel(props: { voice: string }) {
  const nameFor = useSpeakerName();
  return <p>{nameFor(props.voice) ?? props.voice}</p>;
}

function ModelFlag() {
  return <p>{useSpeakerVerificationModel() ? "model ready" : "model not ready"}</p>;
}

const shown = (t: TestShell, node: React.ReactNode) =>
  render(<ShellContext.Provider value={t.shell}>{node}</ShellContext.Provider>);

const identity = (cluster_id: string, speaker_name: string, high_confidence: boolean) => ({
  cluster_id,
  speaker_id: "p1",
  speaker_name,
  similarity: 0.71,
  high_confidence,
});

describe("voice names in a view", () => {
  it("a high-confidence identity names the voice; a low-confidence one does not", async () => {
    const t = testShell("main", { dev_log: null });
    await speakerServices(t.shell).identity.beginCaptureSession();
    shown(t, <LineLabel voice="R1" />);
    act(() => t.fake.sendEvent("diarization-identity", identity("R1", "Dana", false)));
    expect(screen.getByText("R1")).toBeTruthy();
    act(() => t.fake.sendEvent("diarization-identity", identity("R1", "Dana", true)));
    await screen.findByText("Dana");
  });

  it("each window has its own names", () => {
    const main = testShell("main");
    const other = testShell("summary");
    const mainNames = speakerServices(main.shell).identity;
    const otherNames = speakerServices(other.shell).identity;
    expect(speakerServices(main.shell).identity).toBe(mainNames);
    act(() => main.fake.sendEvent("diarization-identity", identity("R2", "Lena", true)));
    expect(mainNames.nameFor("R2")).toBe("Lena");
    expect(otherNames.nameFor("R2")).toBeUndefined();
  });
});

describe("the verification model in the main window", () => {
  beforeEach(() => localStorage.clear());

  it("is made ready while the switch is on", async () => {
    const t = testShell("main", { is_speaker_verification_ready: false, init_speaker_verification: true });
    shown(t, <ModelFlag />);
    await screen.findByText("model ready");
    expect(t.fake.invokesOf("init_speaker_verification")).toHaveLength(1);
  });

  it("is left alone with the switch off", async () => {
    localStorage.setItem("speaker_verification_enabled", "false");
    const t = testShell("main", { is_speaker_verification_ready: true });
    shown(t, <ModelFlag />);
    await waitFor(() => expect(screen.getByText("model not ready")).toBeTruthy());
    expect(t.fake.invokesOf("is_speaker_verification_ready")).toHaveLength(0);
  });
});

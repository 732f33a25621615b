import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import ParticipantsPage from "./ParticipantsPage";

const route = "/speaker-verification";
const dana = { id: "p1", name: "Dana", embedding_count: 2, created_at: 0, needs_reenrollment: false };

describe("the participants page", () => {
  it("says it is loading while nothing is shown", async () => {
    const t = testShell("dashboard");
    t.fake.handle("get_speakers", () => new Promise(() => {}));
    renderRoutes(t, [{ path: route, element: <ParticipantsPage /> }], route);
    await screen.findByText("Loading participants");
    expect(screen.getByText("Checking your saved voice profiles.")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Participant Verification" })).toBeTruthy();
    expect(screen.getByText("Manage who the app recognizes by voice")).toBeTruthy();
  });

  it("says once, above the list, that speaker separation has no model", async () => {
    const t = testShell("dashboard", {
      get_speakers: { speakers: [dana], total: 1 },
      get_speaker_models_status: {
        speaker_separation: { available: false, problem: "missing", detail: "not found" },
        voice_recognition: { available: true, problem: null, detail: null },
      },
      get_rag_stats: { vector_leg_available: false },
    });
    renderRoutes(t, [{ path: route, element: <ParticipantsPage /> }], route);
    const notice = await screen.findByRole("status", { name: "Speaker models" });
    expect(notice.textContent).toContain("Search by meaning is unavailable");
    expect(notice.textContent).toContain(
      "Speaker separation is unavailable: its model is not installed, so everyone heard in a meeting is shown as one speaker.",
    );
    expect(notice.textContent).not.toContain("Voice recognition");
    await screen.findByText("Saved participants (1)");
    expect(screen.getAllByRole("status", { name: "Speaker models" })).toHaveLength(1);
    expect(t.fake.invokesOf("get_speaker_models_status")).toHaveLength(1);
  });

  it("shows no notice when both speaker models are usable", async () => {
    const ready = { available: true, problem: null, detail: null };
    const t = testShell("dashboard", {
      get_speakers: { speakers: [dana], total: 1 },
      get_speaker_models_status: { speaker_separation: ready, voice_recognition: ready },
      get_rag_stats: { vector_leg_available: true },
    });
    renderRoutes(t, [{ path: route, element: <ParticipantsPage /> }], route);
    await screen.findByText("Saved participants (1)");
    await act(async () => {});
    expect(t.fake.invokesOf("get_speaker_models_status")).toHaveLength(1);
    expect(screen.queryByRole("status", { name: "Speaker models" })).toBeNull();
  });

  it("shows Adding… while an add runs and asks the name only after a file is chosen", async () => {
    const t = testShell("dashboard", { get_speakers: { speakers: [dana], total: 1 } });
    let choose: (path: unknown) => void = () => {};
    t.fake.handle("plugin:dialog|open", () => new Promise((resolve) => (choose = resolve)));
    renderRoutes(t, [{ path: route, element: <ParticipantsPage /> }], route);
    await screen.findByText("Saved participants (1)");
    act(() => screen.getByRole("button", { name: "Add" }).click());
    await screen.findByRole("button", { name: "Adding…" });
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => choose("/home/dev/dana.wav"));
    await screen.findByRole("dialog", { name: "Name this participant" });
  });
});

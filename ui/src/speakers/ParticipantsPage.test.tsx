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

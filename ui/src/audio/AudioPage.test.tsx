import { act, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import AudioPage from "./AudioPage";
import { outputKey, preferenceEvent } from "./devices";

const devices = [
  { id: "default", name: "System microphone", kind: "input", is_default: true },
  { id: "default", name: "System output", kind: "output", is_default: true },
];

describe("the audio page", () => {
  beforeEach(() => localStorage.clear());

  it("normalises a stored output id, selects the defaults and announces them", async () => {
    localStorage.setItem(outputKey, "windows_output_3");
    localStorage.setItem("selected_audio_input_device", "unplugged-usb");
    const t = testShell("dashboard", { list_audio_devices: devices });
    renderRoutes(t, [{ path: "/audio", element: <AudioPage /> }], "/audio");
    await screen.findByText("System microphone");
    expect(screen.getByText("System output")).toBeTruthy();
    expect(localStorage.getItem(outputKey)).toBe("default");
    expect(localStorage.getItem("selected_audio_input_device")).toBe("default");
    await waitFor(() =>
      expect(t.fake.invokesOf("plugin:event|emit").map((i) => i.args)).toContainEqual({
        event: preferenceEvent,
        payload: { input: "default", output: "default" },
      }),
    );
  });

  it("says the choice is saved and capture follows the system default, never that it switches", async () => {
    const t = testShell("dashboard", { list_audio_devices: devices });
    renderRoutes(t, [{ path: "/audio", element: <AudioPage /> }], "/audio");
    await screen.findByText("System microphone");
    act(() => screen.getByRole("button", { name: "Reset audio settings" }).click());
    const lines = await screen.findAllByRole("status");
    const text = lines.map((l) => l.textContent).join(" ");
    expect(text).toContain("Microphone choice saved. Capture follows your system's default microphone.");
    expect(document.body.textContent).not.toContain("immediately switch");
  });

  it("keeps the tips while a list is empty and shows the missing-microphone warning", async () => {
    localStorage.setItem("audio_tips_dismissed", "true");
    const t = testShell("dashboard", { list_audio_devices: [devices[1]] });
    renderRoutes(t, [{ path: "/audio", element: <AudioPage /> }], "/audio");
    await screen.findByText("No microphones found.", { exact: false });
    expect(screen.queryByRole("button", { name: "Got it" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Show tips" })).toBeNull();
  });
});

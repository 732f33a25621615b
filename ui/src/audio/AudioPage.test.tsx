import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import AudioPage from "./AudioPage";
import { captureOutputId, outputKey, preferenceEvent } from "./devices";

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

  it("shows the page's texts and tips", async () => {
    const t = testShell("dashboard", { list_audio_devices: devices });
    renderRoutes(t, [{ path: "/audio", element: <AudioPage /> }], "/audio");
    await screen.findByText("System microphone");
    const texts = [
      "Audio Settings",
      "Configure your audio input and output devices for voice interaction",
      "Microphone",
      "Select your microphone for voice input and speech-to-text. If issues occur, adjust your system's default microphone in OS settings.",
      "When you select a microphone, the app will immediately switch to that device. You can verify by hovering over the microphone button in the main interface - it will show the active device name.",
      "System Audio",
      "Select the output device to capture system sounds and application audio. If issue occur, set the correct default output in OS settings.",
      "System audio capture allows you to record audio playing through your speakers or headphones. This is useful for capturing conversation audio or system sounds along with your voice.",
    ];
    for (const text of texts) expect(screen.getAllByText(text).length, text).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "Refresh microphone list" })).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Got it" })).toHaveLength(2);
  });

  it("names the device a meeting will capture from when one is chosen or reset", async () => {
    const listed = [...devices, { id: "usb-headset.monitor", name: "USB headset", kind: "output", is_default: false }];
    const t = testShell("dashboard", { list_audio_devices: listed });
    renderRoutes(t, [{ path: "/audio", element: <AudioPage /> }], "/audio");
    await screen.findByText("System microphone");
    const statusText = () => screen.getAllByRole("status").map((l) => l.textContent ?? "");

    fireEvent.keyDown(screen.getByRole("combobox", { name: "System Audio" }), { key: "Enter" });
    fireEvent.keyDown(await screen.findByRole("option", { name: "USB headset" }), { key: "Enter" });
    await waitFor(() => expect(statusText()).toContain("✓ Output device changed successfully! Using: USB headset"));
    expect(captureOutputId(localStorage.getItem(outputKey) ?? "")).toBe("usb-headset.monitor");

    act(() => screen.getByRole("button", { name: "Reset audio settings" }).click());
    await waitFor(() =>
      expect(statusText()).toEqual(
        expect.arrayContaining([
          "✓ Microphone changed successfully! Using: System microphone",
          "✓ Output device changed successfully! Using: System output",
        ]),
      ),
    );
    expect(captureOutputId(localStorage.getItem(outputKey) ?? "")).toBeNull();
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

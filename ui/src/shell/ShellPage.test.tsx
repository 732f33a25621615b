import { act, render, screen } from "@testing-library/react";
import { RouterProvider, createMemoryRouter } from "react-router";
import { describe, expect, it } from "vitest";
import { appRoutes } from "../app/routes";
import { createBridge } from "../bridge";
import { FakeTransport } from "../bridge/fake-transport";
import { NoTransport } from "../bridge/none-transport";
import type { Readiness } from "../bridge/types";

function renderShell(transport: FakeTransport | NoTransport) {
  const router = createMemoryRouter(appRoutes(createBridge(transport)), { initialEntries: ["/"] });
  render(<RouterProvider router={router} />);
}

const bridgeText = () => screen.getByLabelText("Bridge").textContent;

describe("ShellPage", () => {
  it.each([
    { readiness: "ready", text: "Connected" },
    { readiness: "connecting", text: "Connecting…" },
    { readiness: "closed", text: "Disconnected" },
  ] satisfies { readiness: Readiness; text: string }[])("shows the label and $readiness", ({ readiness, text }) => {
    renderShell(new FakeTransport({ label: "summary", readiness }));
    expect(screen.getByLabelText("Window").textContent).toBe("summary");
    expect(bridgeText()).toBe(text);
  });

  it("shows a page without a back end as the main window", () => {
    renderShell(new NoTransport());
    expect(screen.getByLabelText("Window").textContent).toBe("main");
    expect(bridgeText()).toBe("No desktop back end");
  });

  it("follows readiness as it changes", () => {
    const fake = new FakeTransport({ readiness: "connecting" });
    renderShell(fake);
    act(() => fake.setReadiness("ready"));
    expect(bridgeText()).toBe("Connected");
    act(() => fake.setReadiness("closed"));
    expect(bridgeText()).toBe("Disconnected");
  });
});

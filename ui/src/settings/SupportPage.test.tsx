import { act, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import SupportPage from "./SupportPage";

function open(openUrl: () => unknown) {
  const t = testShell("summary");
  t.fake.handle("plugin:opener|open_url", openUrl);
  renderRoutes(t, [{ path: "/customer-support", element: <SupportPage /> }], "/customer-support");
  return t;
}

describe("the support page", () => {
  it("opens a new mail message to the support address through the system's opener", async () => {
    const t = open(() => null);
    expect(screen.getByText("support@brisvale.app")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Email Support" }).click());
    await waitFor(() => expect(t.fake.invokesOf("plugin:opener|open_url")).toHaveLength(1));
    expect(t.fake.invokesOf("plugin:opener|open_url")[0]?.args).toEqual({ url: "mailto:support@brisvale.app" });
  });

  it("logs an opener that fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    open(() => Promise.reject("no mail program"));
    act(() => screen.getByRole("button", { name: "Email Support" }).click());
    await waitFor(() => expect(warn).toHaveBeenCalledWith(expect.stringContaining("[Support]"), "no mail program"));
  });
});

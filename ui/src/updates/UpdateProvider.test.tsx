import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import type { TestShell } from "../test-shell";
import { bannerText } from "./banner";
import { testPolicy } from "./test-policy";
import { UpdateBanner } from "./UpdateBanner";
import { UpdateProvider, useUpdates } from "./UpdateProvider";
import { minimizeCommand } from "./window-machine";

function Probe() {
  const updates = useUpdates();
  return (
    <div>
      <p>{`policy ${updates.policy?.latestVersion ?? "none"} badge ${String(updates.showUpdateBadge)}`}</p>
      <p>{`self-update ${String(updates.selfUpdate)} phase ${updates.state.phase}`}</p>
      <button type="button" onClick={() => updates.recheck()}>
        recheck
      </button>
      <button type="button" onClick={() => updates.applyPolicy(testPolicy({ latestVersion: "1.3.0" }))}>
        apply
      </button>
    </div>
  );
}

function mount(answers: Record<string, unknown>, provider = true) {
  const t = testShell("summary", {
    get_app_version: "1.1.76",
    check_update_policy: testPolicy(),
    self_update_supported: false,
    open_update_location: null,
    [minimizeCommand]: null,
    ...answers,
  });
  const content = (
    <>
      <Probe />
      <UpdateBanner />
    </>
  );
  const view = render(
    <ShellContext.Provider value={t.shell}>
      {provider ? <UpdateProvider>{content}</UpdateProvider> : content}
    </ShellContext.Provider>,
  );
  return { t, view };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const checks = (t: TestShell) => t.fake.invokesOf("check_update_policy").length;

describe("the update provider", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("is inert outside a provider", async () => {
    const { t } = mount({}, false);
    await flush();
    expect(screen.getByText("policy none badge false")).toBeTruthy();
    expect(screen.getByText("self-update null phase idle")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "recheck" }));
    expect(checks(t)).toBe(0);
    expect(screen.queryByRole("region", { name: "Update" })).toBeNull();
  });

  it("hands the checked policy to the screens and checks again when asked", async () => {
    const { t } = mount({});
    await flush();
    expect(screen.getByText("policy 1.2.0 badge true")).toBeTruthy();
    expect(screen.getByText("self-update false phase idle")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "recheck" }));
    expect(checks(t)).toBe(2);
    fireEvent.click(screen.getByRole("button", { name: "apply" }));
    expect(screen.getByText("policy 1.3.0 badge true")).toBeTruthy();
  });

  it("stops checking when it goes away, and a new provider in the window keeps the state", async () => {
    const { t, view } = mount({});
    await flush();
    view.unmount();
    act(() => {
      window.dispatchEvent(new Event("online"));
    });
    await act(() => vi.advanceTimersByTimeAsync(3_600_000));
    expect(checks(t)).toBe(1);

    t.fake.handle("check_update_policy", () => new Promise(() => {}));
    render(
      <ShellContext.Provider value={t.shell}>
        <UpdateProvider>
          <Probe />
        </UpdateProvider>
      </ShellContext.Provider>,
    );
    expect(screen.getByText("policy 1.2.0 badge true")).toBeTruthy();
  });

  it("checks again when the computer comes back online", async () => {
    const { t } = mount({});
    await flush();
    act(() => {
      window.dispatchEvent(new Event("online"));
    });
    expect(checks(t)).toBe(2);
  });
});

describe("the update banner", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("opens the download page and minimises the window on \u201cUpdate now\u201d", async () => {
    const { t } = mount({});
    await flush();
    const banner = screen.getByRole("region", { name: "Update" });
    expect(banner.textContent).toContain(bannerText);
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await flush();
    expect(t.fake.invokesOf("open_update_location").map((i) => i.args)).toEqual([
      { downloadUrl: "https://example.com/brisvale-1.2.0.dmg" },
    ]);
    expect(t.fake.invokesOf(minimizeCommand).map((i) => i.args)).toEqual([{ label: "summary" }]);
    expect(screen.getByRole("button", { name: "Update now" })).toBeTruthy();
    expect(screen.getByText("self-update false phase idle")).toBeTruthy();
  });

  it.each([
    ["no update is available", { check_update_policy: testPolicy({ updateAvailable: false }) }],
    ["the back end installs updates itself", { self_update_supported: true }],
  ])("stays away when %s", async (_name, answers) => {
    mount(answers);
    await flush();
    expect(screen.getByText(/^self-update (true|false)/)).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Update" })).toBeNull();
  });
});

import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import SummaryHome from "../screens/SummaryHome";
import { renderRoutes } from "../test-shell";
import { forgetAllSections } from "./note-memory";
import type { ModesBackend } from "./page-fakes";
import { modesBackend, settle } from "./page-fakes";

vi.mock("../calendar/CalendarPanel", async () => (await import("../testing/hub-stand-ins")).calendarPanelModule);
vi.mock("../summary/saved-meeting", async () => (await import("../testing/hub-stand-ins")).savedMeetingModule);

const lecture = { id: "custom_2", name: "Lecture", prompt: "Explain.", createdAt: 2 };

async function openHub() {
  const t = modesBackend([lecture], { db_get_conversation_summaries: [], show_main_window: null });
  t.fake.handle("plugin:event|emit_to", () => null);
  renderRoutes(t, [{ path: "/summary", element: <SummaryHome /> }], "/summary");
  await act(() => t.shell.dbUser.set("user-1"));
  await settle();
  return t;
}

const manager = () => screen.queryByRole("dialog", { name: "Manage modes" });
const nameField = () => within(manager() as HTMLElement).getByRole<HTMLInputElement>("textbox", { name: "Mode name" });
const pageEvent = (name: string) => act(() => void window.dispatchEvent(new CustomEvent(name)));
// The editor shows a new mode: an empty name and no menu of a saved mode.
const showsNewMode = () =>
  nameField().value === "" && within(manager() as HTMLElement).queryByRole("button", { name: "More options" }) === null;
const openSelector = () => act(() => screen.getByRole("button", { name: /^Mode: / }).click());

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  forgetAllSections();
});
afterEach(() => vi.useRealTimers());

describe("the hub's mode selector", () => {
  it("sits in the header and opens the manager from 'Manage modes' after closing its list", async () => {
    const t = await openHub();
    openSelector();
    const manage = screen.getByRole("button", { name: "Manage modes" });
    expect(manage.getAttribute("data-tour")).toBe("modes-manage");
    act(() => manage.click());
    expect(screen.queryByRole("group", { name: /^All modes/ })).toBeNull();
    expect(manager()).not.toBeNull();
    expect(within(manager() as HTMLElement).getByRole("heading", { name: "General" })).toBeTruthy();
    expect(localStorage.getItem("open-modes-on-mount")).toBeNull();
    expect(t.fake.invokesOf("open_summary_window")).toEqual([]);
  });

  it("starts a new mode 160 ms after 'Add new Mode' opens the manager", async () => {
    localStorage.setItem("selected_meeting_mode", "custom_2");
    await openHub();
    vi.useFakeTimers();
    openSelector();
    act(() => screen.getByRole("button", { name: "Add new Mode" }).click());
    expect(nameField().value).toBe("Lecture");
    await settle(159);
    expect(nameField().value).toBe("Lecture");
    await settle(1);
    expect(showsNewMode()).toBe(true);
  });

  it("opens its list on the walkthrough's page event", async () => {
    await openHub();
    pageEvent("onboarding:open-modes-dropdown");
    expect(screen.getByRole("group", { name: "All modes · 2" })).toBeTruthy();
  });
});

describe("opening by events", () => {
  const emitted = (t: ModesBackend, event: string) => act(() => t.fake.sendEvent(event, null));

  it("opens on the assist bar's 'open-modes-manager' and forgets the flag it left", async () => {
    const t = await openHub();
    localStorage.setItem("open-modes-on-mount", "1");
    emitted(t, "open-modes-manager");
    expect(manager()).not.toBeNull();
    expect(localStorage.getItem("open-modes-on-mount")).toBeNull();
  });

  it("opens on a new mode 160 ms after the assist bar's 'open-new-mode'", async () => {
    localStorage.setItem("selected_meeting_mode", "custom_2");
    const t = await openHub();
    vi.useFakeTimers();
    localStorage.setItem("open-new-mode-on-mount", "1");
    emitted(t, "open-new-mode");
    expect(localStorage.getItem("open-new-mode-on-mount")).toBeNull();
    expect(nameField().value).toBe("Lecture");
    await settle(160);
    expect(showsNewMode()).toBe(true);
  });

  it("opens, starts a new mode and closes on the walkthrough's page events, keeping a new mode's text", async () => {
    await openHub();
    pageEvent("onboarding:open-modes-manager");
    expect(manager()).not.toBeNull();
    pageEvent("onboarding:close-modes-manager");
    await waitFor(() => expect(manager()).toBeNull());

    pageEvent("onboarding:open-new-mode");
    expect(showsNewMode()).toBe(true);
    fireEvent.change(nameField(), { target: { value: "Sales Call" } });
    pageEvent("onboarding:open-new-mode");
    expect(nameField().value).toBe("Sales Call");
  });
});

describe("opening at mount", () => {
  it("opens on a new mode 250 ms after mount when asked by the local flag, and removes it", async () => {
    vi.useFakeTimers();
    localStorage.setItem("open-new-mode-on-mount", "1");
    localStorage.setItem("selected_meeting_mode", "custom_2");
    await openHub();
    expect(localStorage.getItem("open-new-mode-on-mount")).toBeNull();
    expect(nameField().value).toBe("Lecture");
    await settle(250);
    expect(showsNewMode()).toBe(true);
  });

  it.each([
    ["session", sessionStorage],
    ["local", localStorage],
  ])("opens when the %s storage holds the manager flag, and removes it from both", async (_, storage) => {
    storage.setItem("open-modes-on-mount", "1");
    await openHub();
    expect(manager()).not.toBeNull();
    expect(sessionStorage.getItem("open-modes-on-mount")).toBeNull();
    expect(localStorage.getItem("open-modes-on-mount")).toBeNull();
  });

  it("stays closed without a flag", async () => {
    await openHub();
    expect(manager()).toBeNull();
  });
});

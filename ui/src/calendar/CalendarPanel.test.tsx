import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CalendarPanel } from "./CalendarPanel";
import { pitchText, reconnectPitchText } from "./ConnectPitch";
import { calendarLaterKey } from "./connect";
import { browserShell, calendarShell, emitsOf, renderWith } from "./screen-helpers";
import { meetingAt } from "./test-events";
import { resetWindowCalendar } from "./window-calendar";

const signedOut = "Not signed in or token failed: no Google token";
const people = [
  { email: "me@example.com", name: "Me", response: "accepted" },
  { email: "dana@example.com", name: "Dana", response: "accepted" },
];
const day = [
  meetingAt("08:00", "09:00", { id: "standup", title: "Standup", attendees: people }),
  meetingAt("10:30", "11:00", {
    id: "review",
    title: "Design review",
    meet_link: "https://meet.example.com/r",
    attendees: people,
  }),
  meetingAt("14:00", "15:00", { id: "sync", title: "Sales sync" }),
];

function open(
  answers: Record<string, unknown>,
  failures: Record<string, string> = {},
  hubState: "fresh" | "one" | "power" = "power",
) {
  const t = calendarShell(answers, failures);
  const connected = vi.fn();
  const panel = (key: number) => <CalendarPanel refreshKey={key} hubState={hubState} onConnectedChange={connected} />;
  const view = renderWith(t.shell, panel(0));
  return { t, connected, refresh: (key: number) => view.rerender(panel(key)) };
}

describe("the hub's calendar panel", () => {
  beforeEach(() => {
    localStorage.clear();
    resetWindowCalendar();
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2025, 2, 10, 10, 0) });
  });
  afterEach(() => {
    vi.useRealTimers();
    resetWindowCalendar();
  });

  it("offers to connect without a calendar, works without one after Maybe later, and connects from there", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { t, connected } = open({}, { get_calendar_events: signedOut }, "fresh");
    expect(await screen.findByText(pitchText)).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Your day" })).toBeTruthy();
    expect(connected).toHaveBeenLastCalledWith(false);

    act(() => screen.getByRole("button", { name: "Maybe later" }).click());
    expect(screen.getByText(/Working without a calendar\./).textContent).toBe(
      "Working without a calendar. Connect anytime to fill this in.",
    );
    expect(localStorage.getItem(calendarLaterKey)).toBe("true");

    t.fake.handle("connect_google_calendar", () => null);
    t.fake.handle("get_calendar_events", () => day);
    act(() => screen.getByRole("button", { name: "Connect" }).click());
    expect(await screen.findByText("Monday, Mar 10")).toBeTruthy();
    expect(localStorage.getItem(calendarLaterKey)).toBe("false");
    await waitFor(() => expect(t.toasts.map((x) => x.title)).toContain("Google Calendar connected"));
    expect(connected).toHaveBeenLastCalledWith(true);
  });

  it("asks only for calendar access when the scopes are missing", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    open({}, { get_calendar_events: "Calendar API error (403): Request had insufficient authentication scopes." });
    expect(await screen.findByText(reconnectPitchText)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Connect calendar" })).toBeTruthy();
  });

  it("shows today around now: done meetings, the NOW line, the next meeting, free time and the end of the day", async () => {
    open({ get_calendar_events: day });
    expect(await screen.findByText("Monday, Mar 10")).toBeTruthy();
    expect(screen.getByText("This week")).toBeTruthy();
    expect(screen.getByText("3 meetings · 1 done")).toBeTruthy();

    const items = within(screen.getByRole("list")).getAllByRole("listitem");
    const texts = items.map((item) => item.textContent);
    const at = (needle: string) => texts.findIndex((text) => text?.includes(needle));
    expect(within(items[at("Standup")]!).getByRole("img", { name: "Done" })).toBeTruthy();
    expect(texts[at("NOW")]).toBe("NOW · 10:00");
    expect(at("Standup")).toBeLessThan(at("NOW"));
    expect(at("NOW")).toBeLessThan(at("Up next · in 30 min"));
    expect(texts[at("Up next")]).toContain("Design review");
    expect(texts[at("Up next")]).toContain("10:30 AM – 11:00 AM · 2 people");
    expect(texts).toContain("1 h 30 m free");
    expect(texts).toContain("3 h 0 m free");
    expect(texts.at(-1)).toBe("Wraps at 3:00 PM");
  });

  it("joins the next meeting: opens its link, announces it, starts the meeting and shows the assist bar", async () => {
    const { t } = open({ get_calendar_events: day, "plugin:opener|open_url": null, show_main_window: null });
    await screen.findByText("Monday, Mar 10");
    act(() => screen.getByRole("button", { name: "Join" }).click());
    await waitFor(() => expect(t.fake.invokesOf("show_main_window")).toHaveLength(1));
    expect(t.fake.invokesOf("plugin:opener|open_url")[0]?.args).toEqual({ url: "https://meet.example.com/r" });
    expect(emitsOf(t)).toEqual(
      expect.arrayContaining([
        ["meeting-joined", { attendees: people, title: "Design review", userEmail: "me@example.com" }],
        ["toggle-system-audio", {}],
      ]),
    );
    expect(t.fake.invokesOf("show_main_window")[0]?.args).toMatchObject({ startCapture: false });
  });

  it("shows another day of the strip, and a clear day", async () => {
    const tomorrow = meetingAt("09:00", "10:00", {
      title: "Board call",
      start: "2025-03-11T09:00:00",
      end: "2025-03-11T10:00:00",
    });
    open({ get_calendar_events: [...day, tomorrow] });
    await screen.findByText("Monday, Mar 10");
    expect(screen.getByText("4 meetings")).toBeTruthy();

    act(() => screen.getByRole("button", { name: "Tuesday, Mar 11, 1 meeting" }).click());
    expect(screen.getByText("Tuesday, Mar 11")).toBeTruthy();
    expect(screen.getByText("Board call")).toBeTruthy();
    expect(screen.queryByText(/NOW/)).toBeNull();

    act(() => screen.getByRole("button", { name: "Wednesday, Mar 12, 0 meetings" }).click());
    expect(screen.getByText("No meetings this day. Your day is clear.")).toBeTruthy();
  });

  it("says the day is done once every meeting is over", async () => {
    open({ get_calendar_events: [meetingAt("08:00", "09:00"), meetingAt("09:00", "09:30")] });
    expect(await screen.findByText("Done for today, 2 meetings behind you.")).toBeTruthy();
  });

  it("loads again, past the cache, whenever the refresh key changes", async () => {
    const { t, refresh } = open({ get_calendar_events: day });
    await screen.findByText("Monday, Mar 10");
    expect(t.fake.invokesOf("get_calendar_events")).toHaveLength(1);
    refresh(1);
    await waitFor(() => expect(t.fake.invokesOf("get_calendar_events")).toHaveLength(2));
  });

  it("opens the create dialog from the next meeting's card", async () => {
    open({ get_calendar_events: day });
    await screen.findByText("Monday, Mar 10");
    act(() => screen.getByRole("button", { name: "Create meeting" }).click());
    expect(screen.getByRole("dialog", { name: "Create Calendar Event" })).toBeTruthy();
  });

  it("outside the desktop app says where the calendar is", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { shell } = browserShell();
    const connected = vi.fn();
    renderWith(shell, <CalendarPanel refreshKey={0} hubState="one" onConnectedChange={connected} />);
    expect(screen.getByText("Calendar is available in the desktop app after signing in with Google.")).toBeTruthy();
    expect(connected).toHaveBeenCalledWith(false);
  });

  it("shows another load failure's text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { t } = open({}, { get_calendar_events: "Weird failure" });
    expect((await screen.findByRole("alert")).textContent).toBe("Failed to load calendar events.");
    expect(t.toasts.map((x) => [x.title, x.id])).toEqual([["Couldn't load calendar", "calendar-load-error"]]);
  });

  it("marks the chosen day of the strip", async () => {
    open({ get_calendar_events: day });
    await screen.findByText("Monday, Mar 10");
    const strip = screen.getByRole("group", { name: "Days" });
    const buttons = within(strip).getAllByRole("button");
    expect(buttons).toHaveLength(7);
    expect(buttons[0]?.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(buttons[6]!);
    expect(buttons[6]?.getAttribute("aria-pressed")).toBe("true");
  });
});

import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import CalendarPage from "./CalendarPage";
import { hiddenEventsKey } from "./hidden-events";
import { browserShell, calendarShell, renderWith } from "./screen-helpers";
import { calendarEvent, meetingAt } from "./test-events";
import { resetWindowCalendar } from "./window-calendar";

const events = [
  meetingAt("09:00", "09:30", { id: "standup", title: "Standup" }),
  meetingAt("10:30", "11:45", { id: "review", title: "Design review", meet_link: "https://meet.example.com/r" }),
  calendarEvent({ id: "offsite", title: "Offsite", start: "2025-03-12", end: "2025-03-13", is_all_day: true }),
];

function open(answers: Record<string, unknown>, failures: Record<string, string> = {}) {
  const t = calendarShell(answers, failures);
  renderWith(t.shell, <CalendarPage />);
  return t;
}

const figure = (label: string) => screen.getByText(label).nextElementSibling?.textContent;

function openMenu(title: string) {
  const trigger = screen.getByRole("button", { name: `Actions for ${title}` });
  fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false, pointerType: "mouse" });
}

describe("the calendar page", () => {
  beforeEach(() => {
    localStorage.clear();
    resetWindowCalendar();
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2025, 2, 10, 10, 0) });
  });
  afterEach(() => {
    vi.useRealTimers();
    resetWindowCalendar();
  });

  it("shows the totals and the events by day", async () => {
    open({ get_calendar_events: events });
    expect(await screen.findByText("Total Meetings")).toBeTruthy();
    expect(figure("Total Meetings")).toBe("03");
    expect(figure("Upcoming Today")).toBe("01");
    expect(figure("Total Duration")).toBe("1h 45m");
    expect(screen.getByText("Meetings scheduled for the next 2 months")).toBeTruthy();

    const today = screen.getByRole("region", { name: "Today" });
    expect(within(today).getByText("Starts in 30 min")).toBeTruthy();
    expect(within(today).getByText("10:30 – 11:45")).toBeTruthy();
    expect(within(today).getAllByRole("button", { name: "Join Meeting" })).toHaveLength(1);
    const wednesday = screen.getByRole("region", { name: "Wed, Mar 12" });
    expect(within(wednesday).getByText("All day")).toBeTruthy();
  });

  it("removes an event from the app only", async () => {
    const t = open({ get_calendar_events: events });
    await screen.findByText("Standup");
    openMenu("Standup");
    act(() => screen.getByRole("menuitem", { name: "Remove from app" }).click());
    await waitFor(() => expect(screen.queryByText("Standup")).toBeNull());
    expect(JSON.parse(localStorage.getItem(hiddenEventsKey) ?? "null")).toEqual(["standup"]);
    expect(t.fake.invokesOf("delete_calendar_event")).toEqual([]);
    expect(t.toasts.map((x) => [x.title, x.description])).toEqual([
      ["Meeting removed", "This meeting is hidden in Brisvale."],
    ]);
  });

  it("deletes an event from Google after the confirmation", async () => {
    const t = open({ get_calendar_events: events });
    await screen.findByText("Design review");
    openMenu("Design review");
    act(() => screen.getByRole("menuitem", { name: "Delete from Google Calendar" }).click());
    const dialog = await screen.findByRole("alertdialog", { name: "Delete meeting" });
    expect(
      within(dialog).getByText(
        "Delete Design review from your Google Calendar. This action cannot be undone from Brisvale.",
      ),
    ).toBeTruthy();

    act(() => within(dialog).getByRole("button", { name: "Delete from Google" }).click());
    await waitFor(() => expect(t.fake.invokesOf("delete_calendar_event")).toHaveLength(1));
    expect(t.fake.invokesOf("delete_calendar_event")[0]?.args).toEqual({ eventId: "review" });
    expect(within(dialog).getByRole("button", { name: "Deleting…" })).toHaveProperty("disabled", true);
    // The page under the dialog is hidden from assistive tools while it is open.
    const hidden = { hidden: true };
    expect(screen.getByRole("button", { name: "Actions for Design review", ...hidden })).toHaveProperty(
      "disabled",
      true,
    );
    expect(screen.getByRole("button", { name: "Join Meeting", ...hidden })).toHaveProperty("disabled", true);

    act(() => t.fake.invokesOf("delete_calendar_event")[0]!.resolve(null));
    await waitFor(() => expect(screen.queryByText("Design review")).toBeNull());
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(t.toasts.map((x) => x.title)).toEqual(["Meeting deleted"]);
  });

  it("keeps the event and the dialog after a failed delete", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = open({ get_calendar_events: events }, { delete_calendar_event: "Calendar API error (500): x" });
    await screen.findByText("Standup");
    openMenu("Standup");
    act(() => screen.getByRole("menuitem", { name: "Delete from Google Calendar" }).click());
    const dialog = await screen.findByRole("alertdialog");
    act(() => within(dialog).getByRole("button", { name: "Delete from Google" }).click());
    await waitFor(() => expect(t.toasts.map((x) => x.title)).toEqual(["Delete failed"]));
    expect(within(dialog).getByRole("button", { name: "Delete from Google" })).toHaveProperty("disabled", false);
    expect(screen.getAllByText("Standup").length).toBeGreaterThan(0);
  });

  it("creates an event and loads the list again", async () => {
    const t = open({ get_calendar_events: events, create_calendar_event: { id: "new" } });
    await screen.findByText("Standup");
    act(() => screen.getByRole("button", { name: "Create Event" }).click());
    const dialog = screen.getByRole("dialog", { name: "Create Calendar Event" });
    fireEvent.change(within(dialog).getByLabelText(/Event Title/), { target: { value: " Retro " } });
    fireEvent.change(within(dialog).getByLabelText(/Attendees/), { target: { value: "dana@example.com" } });
    fireEvent.keyDown(within(dialog).getByLabelText(/Attendees/), { key: "Enter" });
    act(() => within(dialog).getByRole("button", { name: "Add Google Meet" }).click());
    expect(within(dialog).getByRole("button", { name: "Google Meet Added" })).toBeTruthy();

    act(() => within(dialog).getByRole("button", { name: "Create Event" }).click());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const sent = t.fake.invokesOf("create_calendar_event")[0]?.args.eventData as Record<string, unknown>;
    expect(sent).toMatchObject({
      summary: "Retro",
      description: null,
      location: null,
      start: { dateTime: "2025-03-10T11:00:00", timeZone: "America/New_York" },
      end: { dateTime: "2025-03-10T12:00:00", timeZone: "America/New_York" },
      attendees: [{ email: "dana@example.com" }],
      conferenceData: { createRequest: { conferenceSolutionKey: { type: "hangoutsMeet" } } },
    });
    await waitFor(() => expect(t.fake.invokesOf("get_calendar_events")).toHaveLength(2));
  });

  it("shows the first problem in the dialog and sends nothing", async () => {
    const t = open({ get_calendar_events: events });
    await screen.findByText("Standup");
    act(() => screen.getByRole("button", { name: "Create Event" }).click());
    const dialog = screen.getByRole("dialog", { name: "Create Calendar Event" });
    act(() => within(dialog).getByRole("button", { name: "Create Event" }).click());
    expect(within(dialog).getByRole("alert").textContent).toBe("Event title is required");
    fireEvent.change(within(dialog).getByLabelText(/Event Title/), { target: { value: "Retro" } });
    fireEvent.change(within(dialog).getByLabelText("End Time hour"), { target: { value: "09" } });
    act(() => within(dialog).getByRole("button", { name: "Create Event" }).click());
    expect(within(dialog).getByRole("alert").textContent).toBe("End date/time must be after start date/time");
    expect(t.fake.invokesOf("create_calendar_event")).toEqual([]);
  });

  it("keeps the dialog open when creating fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = open({ get_calendar_events: events }, { create_calendar_event: "Calendar API error (400): bad" });
    await screen.findByText("Standup");
    act(() => screen.getByRole("button", { name: "Create Event" }).click());
    const dialog = screen.getByRole("dialog", { name: "Create Calendar Event" });
    fireEvent.change(within(dialog).getByLabelText(/Event Title/), { target: { value: "Retro" } });
    act(() => within(dialog).getByRole("button", { name: "Create Event" }).click());
    await waitFor(() =>
      expect(t.toasts.map((x) => [x.title, x.description])).toEqual([
        ["Couldn't create event", "Failed to create event"],
      ]),
    );
    expect(screen.getByRole("dialog", { name: "Create Calendar Event" })).toBeTruthy();
    expect(within(dialog).getByLabelText<HTMLInputElement>(/Event Title/).value).toBe("Retro");
    expect(within(dialog).getByRole("button", { name: "Create Event" })).toHaveProperty("disabled", false);
  });

  it("picks a date in the dialog, never one in the past", async () => {
    open({ get_calendar_events: events });
    await screen.findByText("Standup");
    act(() => screen.getByRole("button", { name: "Create Event" }).click());
    const dialog = screen.getByRole("dialog", { name: "Create Calendar Event" });
    act(() =>
      within(dialog)
        .getByRole("button", { name: /Monday, March 10, 2025/ })
        .click(),
    );
    expect(within(dialog).getByRole("button", { name: "Sunday, March 9, 2025" })).toHaveProperty("disabled", true);
    expect(within(dialog).getByRole("button", { name: "Previous month" })).toHaveProperty("disabled", true);
    act(() => within(dialog).getByRole("button", { name: "Friday, March 14, 2025" }).click());
    expect(within(dialog).getByRole("button", { name: /Friday, March 14, 2025/ })).toBeTruthy();
    expect(within(dialog).queryByRole("grid")).toBeNull();
  });

  it("offers to reconnect when the calendar scopes are missing", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    open({}, { get_calendar_events: "Calendar API error (403): insufficient authentication scopes" });
    expect(await screen.findByRole("heading", { name: "Connect Google Calendar" })).toBeTruthy();
    expect(
      screen.getByText("Give Brisvale access to your Google Calendar to see and create events for the next 2 months."),
    ).toBeTruthy();
    expect(screen.getByText("Connect your Google Calendar to see and create events.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Create Event" })).toBeNull();
  });

  it("connects from the page and shows the command-error text when that fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = open({}, { get_calendar_events: signedOutText, connect_google_calendar: "Authentication cancelled" });
    expect(await screen.findByText("Connect your Google account to load your meetings.")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Connect Calendar" }).click());
    await waitFor(() =>
      expect(t.toasts.map((x) => [x.title, x.description])).toEqual([
        ["Connection failed", "Failed to connect Google Calendar"],
      ]),
    );
  });

  it("offers Try again after another failure and Refresh with no events, both asking Google again", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = open({}, { get_calendar_events: "Weird failure" });
    expect((await screen.findByRole("alert")).textContent).toBe("Failed to load calendar events.");
    t.fake.handle("get_calendar_events", () => []);
    act(() => screen.getByRole("button", { name: "Try again" }).click());
    expect(await screen.findByText("No events in the next 2 months.")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Refresh" }).click());
    await waitFor(() => expect(t.fake.invokesOf("get_calendar_events")).toHaveLength(3));
  });

  it("outside the desktop app says where the calendar is", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    renderWith(browserShell().shell, <CalendarPage />);
    expect(screen.getByText("Calendar is available in the desktop app after signing in with Google.")).toBeTruthy();
  });
});

const signedOutText = "Not signed in or token failed: no Google token";

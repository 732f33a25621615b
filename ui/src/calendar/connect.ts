// Connecting Google Calendar through the browser consent: the back end runs the consent,
// then every calendar screen of the window loads again and a toast says how it went.
import { errorText, formatCommandError } from "../shell/command-error";
import { settingsStore } from "../shell/settings-store";
import { localToast } from "../shell/toasts";
import type { Toaster } from "../shell/toasts";
import { sonnerSink } from "../shell/local-toasts";
import type { Invoke } from "./calendar-cache";
import { localStoreEvent } from "./hidden-events";
import { windowCalendar } from "./window-calendar";

// "true" while the user chose to work without a calendar for now (the hub's "Maybe later").
export const calendarLaterKey = "bv:calendar-later";
export const connectFallbackText = "Failed to connect Google Calendar";

export interface ConnectDeps {
  invoke: Invoke;
  // The forced reload that follows a successful consent.
  reload: () => Promise<void>;
  toaster: Pick<Toaster, "show" | "showError">;
  // Called once the calendar is connected.
  connected: () => void;
  // The toast text for a failed consent.
  describeError: (error: unknown) => string;
}

// True when the calendar was connected. A failure is logged and shown, never thrown.
export async function runCalendarConnection(deps: ConnectDeps): Promise<boolean> {
  try {
    await deps.invoke("connect_google_calendar");
  } catch (error) {
    console.warn("[Calendar] connecting Google Calendar failed:", errorText(error));
    void deps.toaster.showError("Connection failed", deps.describeError(error));
    return false;
  }
  deps.connected();
  await deps.reload();
  void deps.toaster.show("Google Calendar connected", "Google Calendar connected.", { variant: "success" });
  return true;
}

// The hub's texts: the back end's own words for a failed consent.
export const rawConnectError = (error: unknown): string => errorText(error) || connectFallbackText;
// The calendar page's texts: the general command-error text.
export const pageConnectError = (error: unknown): string => formatCommandError(error, connectFallbackText);

// Toasts straight to this window's toaster, for a connection made while no calendar
// screen is on show.
const localToaster: Pick<Toaster, "show" | "showError"> = {
  show: (title, description, options = {}) => Promise.resolve(sonnerSink.show(localToast(title, description, options))),
  showError: (title, description, options = {}) =>
    Promise.resolve(sonnerSink.show(localToast(title, description, { ...options, variant: "error" }))),
};

// Clears the "work without a calendar" choice and tells this window's readers too.
export function clearCalendarLater(): void {
  settingsStore().set(calendarLaterKey, "false");
  window.dispatchEvent(new CustomEvent(localStoreEvent, { detail: calendarLaterKey }));
}

// The calendar connection as the meeting hub runs it.
export async function connectCalendar(invoke: Invoke): Promise<void> {
  const calendar = windowCalendar();
  await runCalendarConnection({
    invoke,
    reload: () => calendar.reloadAll(invoke),
    toaster: calendar.toaster() ?? localToaster,
    connected: clearCalendarLater,
    describeError: rawConnectError,
  });
}

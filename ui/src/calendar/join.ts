// "Join" on a calendar event: open its meeting link, tell the assist bar who the meeting is
// with, start a meeting there and show it. Each step's failure is logged and the next step
// still runs, so a link that does not open never keeps the assistant from starting.
import type { CalendarEvent } from "./events";
import { meetingLink } from "./events";

export const openUrlCommand = "plugin:opener|open_url";

export interface JoinDeps {
  desktop: boolean;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  // Outside the desktop shell: opens a new browser tab.
  openTab: (url: string) => void;
  emit: (event: string, payload: unknown) => Promise<void>;
  userEmail: () => Promise<string | undefined>;
  showAssistBar: () => Promise<void>;
  log?: (...args: unknown[]) => void;
}

export async function joinMeeting(event: CalendarEvent, deps: JoinDeps): Promise<void> {
  const log = deps.log ?? console.warn;
  const step = async (what: string, run: () => Promise<unknown> | void) => {
    try {
      await run();
    } catch (error) {
      log(`[Calendar] join: ${what} failed:`, error);
    }
  };
  const link = meetingLink(event);
  if (link !== undefined) {
    await step("opening the meeting link", () =>
      deps.desktop ? deps.invoke(openUrlCommand, { url: link }) : deps.openTab(link),
    );
  }
  await step("announcing the meeting", async () => {
    const userEmail = await deps.userEmail().catch((error: unknown) => {
      log("[Calendar] join: reading the user's e-mail failed:", error);
      return undefined;
    });
    await deps.emit("meeting-joined", { attendees: event.attendees, title: event.title, userEmail: userEmail ?? "" });
  });
  await step("starting the meeting", () => deps.emit("toggle-system-audio", {}));
  await step("showing the assist bar", () => deps.showAssistBar());
}

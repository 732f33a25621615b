// Stand-ins for the meeting hub's calendar panel and its saved-meeting summaries, for the
// test files that render the hub. A test worker keeps one mocked module per path for all
// the files it runs, so every file mocks these two with the same objects from here.
import { vi } from "vitest";

export const calendar = { connect: vi.fn(() => Promise.resolve()) };
export const summary = { make: vi.fn(() => Promise.resolve()) };

// The calendar panel reports "connected" when its button is pressed, and shows the refresh key.
export const calendarPanelModule = {
  connectCalendar: calendar.connect,
  CalendarPanel: (props: { refreshKey: number; hubState: string; onConnectedChange: (c: boolean) => void }) => (
    <div data-testid="calendar">
      {`calendar ${props.refreshKey} ${props.hubState}`}
      <button type="button" onClick={() => props.onConnectedChange(true)}>
        calendar connects
      </button>
    </div>
  ),
};

export const savedMeetingModule = { summarizeSavedMeeting: summary.make };

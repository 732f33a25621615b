// Journal closes still running, per meeting id: a runtime that resumes the same meeting
// restores only after the previous runtime's close has saved the journal.
const closes = new Map<string, Promise<void>>();

// `close` must never fail.
export function rememberClose(meetingId: string, close: Promise<void>): void {
  closes.set(meetingId, close);
  void close.then(() => {
    if (closes.get(meetingId) === close) closes.delete(meetingId);
  });
}

export const pendingClose = (meetingId: string): Promise<void> | undefined => closes.get(meetingId);

// The identifiers the meeting makes in the interface: the card id of a new meeting, the
// local meeting id used when the back end cannot start a session, and the ids and text of
// restored transcript lines and resume dividers.
const base36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function randomBase36(length: number, random: () => number): string {
  let out = "";
  for (let i = 0; i < length; i++) out += base36[Math.floor(random() * 36) % 36];
  return out;
}

export const newCardId = (now: number, random: () => number): string =>
  `sysaudio_conv_${now}_${randomBase36(9, random)}`;

export const localMeetingId = (now: number, random: () => number): string =>
  `meeting_${now}_${randomBase36(9, random)}`;

export const restoredEntryId = (cardId: string, index: number, timestamp: number): string =>
  `restored-${cardId}-${index}-${timestamp}`;

export const restoredPrefix = (cardId: string): string => `restored-${cardId}-`;

export interface DividerEntry {
  id: string;
  text: string;
  timestamp: number;
  isResumeDivider: true;
}

export const resumeDivider = (now: number): DividerEntry => ({
  id: `resume-divider-${now}`,
  text: `[--- Resumed at ${new Date(now).toISOString()} ---]`,
  timestamp: now,
  isResumeDivider: true,
});

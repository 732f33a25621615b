// The ids of journal events. Each is unique within one journal: the journal refuses an id
// reused with different content, so every derived id carries what makes it distinct.

export const correctionId = (lineId: string, count: number): string => `${lineId}.correction.${count}`;

export const speakerRevisionId = (lineId: string, revision: number): string => `${lineId}.speaker.${revision}`;

// The first partial line of a question is "<id>.partial", the next ones "<id>.partial.1", …
export const partialId = (messageId: string, index: number): string =>
  index === 0 ? `${messageId}.partial` : `${messageId}.partial.${index}`;

export const screenId = (messageId: string): string => `${messageId}.screen`;

export const usageId = (turnId: string): string => `${turnId}.usage`;

export const participantId = (speakerId: string, journalId: string): string =>
  `participant-verified.${speakerId}.${journalId}`;

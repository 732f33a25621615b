// Saving a summary the user edited, and the name fix the edit may carry: when the edit
// replaced a phrase everywhere and that phrase also occurs in the meeting's lines and
// messages, the user is offered to change it there too, so that a summary made again
// from the transcript keeps the new name.
import type { Invoke, StoredCard } from "../summary/card";
import type { Notice } from "./card-write";
import { errorText, writeCard } from "./card-write";
import type { NameFix } from "./name-fix";
import { applyNameFix, findNameFix, namePlaces } from "./name-fix";

// How long the name-fix offer stays.
export const nameFixOfferMs = 12_000;

export const editNotices = {
  saveFailed: {
    title: "Couldn't save the summary",
    description: "Your edit didn't save. Please try again.",
    variant: "error",
  },
  saved: { title: "Summary saved", description: "Your changes were saved.", variant: "success" },
  fixFailed: {
    title: "Couldn't update the transcript",
    description: "Your summary was saved, but updating the transcript failed. Please try again.",
    variant: "error",
  },
} as const satisfies Record<string, Notice>;

export function nameFixQuestion(fix: NameFix, places: number): string {
  const count = places === 1 ? "1 place" : `${places} places`;
  return `Also fix “${fix.from}” → “${fix.to}” in the transcript so it stays after regenerating? (${count})`;
}

export function fixedNotice(fix: NameFix): Notice {
  return {
    title: "Fixed everywhere",
    description: `Changed “${fix.from}” to “${fix.to}” in the transcript. Regenerating will keep the new name.`,
    variant: "success",
  };
}

export type EditOutcome =
  | { kind: "unchanged" }
  | { kind: "failed" }
  | { kind: "saved"; card: StoredCard }
  | { kind: "fixable"; card: StoredCard; fix: NameFix; places: number };

export async function saveEditedSummary(
  invoke: Invoke,
  card: StoredCard,
  text: string,
  log: (line: string, detail?: unknown) => void,
): Promise<EditOutcome> {
  const before = card.summary ?? "";
  if (text === before) return { kind: "unchanged" };
  const updated: StoredCard = { ...card, summary: text };
  try {
    await writeCard(invoke, updated);
  } catch (error) {
    log("[Summary] saving the edited summary failed", errorText(error));
    return { kind: "failed" };
  }
  const fix = findNameFix(before, text);
  const places = fix === undefined ? 0 : namePlaces(card, fix.from);
  return fix === undefined || places === 0
    ? { kind: "saved", card: updated }
    : { kind: "fixable", card: updated, fix, places };
}

// Makes the fix in the summary, the messages and the transcript, and writes the card; the
// fixed card, or undefined when the write failed.
export async function applyNameFixEverywhere(
  invoke: Invoke,
  card: StoredCard,
  fix: NameFix,
  log: (line: string, detail?: unknown) => void,
): Promise<StoredCard | undefined> {
  const fixed = applyNameFix(card, fix);
  try {
    await writeCard(invoke, fixed);
    return fixed;
  } catch (error) {
    log("[Summary] applying the name fix failed", errorText(error));
    return undefined;
  }
}

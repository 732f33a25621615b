// Dragging a tab along the strip. A press only becomes a drag once the pointer has moved
// 6 px along the strip, so a click with a slightly shaky hand still just selects the tab;
// while dragging, the tab goes before the first tab whose middle lies right of the pointer.

export const dragThresholdPx = 6;

// A tab's place on the strip, in the same coordinates as the pointer.
export interface Slot {
  id: string;
  left: number;
  width: number;
}

// Moves `id` before `before` (null: to the end). Unknown ids leave the order alone.
export function moveBefore(order: readonly string[], id: string, before: string | null): string[] {
  if (!order.includes(id) || id === before) return [...order];
  const rest = order.filter((x) => x !== id);
  const at = before === null ? rest.length : rest.indexOf(before);
  rest.splice(at < 0 ? rest.length : at, 0, id);
  return rest;
}

// The tabs in `order`; ids it does not name are skipped, and tabs it leaves out keep
// their places after the ordered ones, so a stale order never loses a tab.
export function inOrder<T extends { id: string }>(tabs: readonly T[], order: readonly string[]): T[] {
  const byId = new Map(tabs.map((tab) => [tab.id, tab]));
  const ordered = order.flatMap((id) => {
    const tab = byId.get(id);
    byId.delete(id);
    return tab === undefined ? [] : [tab];
  });
  return [...ordered, ...byId.values()];
}

// The tab the dragged one would be put before, for a pointer at `x`.
export function dropBefore(slots: readonly Slot[], dragged: string, x: number): string | null {
  for (const slot of slots) {
    if (slot.id === dragged) continue;
    if (x < slot.left + slot.width / 2) return slot.id;
  }
  return null;
}

// One press on a tab, from pointer down to pointer up.
export class TabDrag {
  readonly id: string;
  readonly #startX: number;
  #dragging = false;
  #before: string | null = null;

  constructor(id: string, startX: number) {
    this.id = id;
    this.#startX = startX;
  }

  get dragging(): boolean {
    return this.#dragging;
  }

  // The pointer moved to `x`; answers where the tab would land, once it is a drag.
  move(x: number, slots: readonly Slot[]): { before: string | null } | undefined {
    if (!this.#dragging && Math.abs(x - this.#startX) < dragThresholdPx) return undefined;
    this.#dragging = true;
    this.#before = dropBefore(slots, this.id, x);
    return { before: this.#before };
  }

  // The pointer went up: the new order after a drag, undefined after a plain click.
  finish(order: readonly string[]): string[] | undefined {
    return this.#dragging ? moveBefore(order, this.id, this.#before) : undefined;
  }
}

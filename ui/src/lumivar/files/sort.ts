// The order of a listing: folders first, then by the chosen column, with names compared
// the natural way ("file2" before "file10", letter case ignored).
import type { FsEntry } from "./types";

export type SortKey = "name" | "modified" | "type" | "size";

export interface Sort {
  key: SortKey;
  ascending: boolean;
}

export const defaultSort: Sort = { key: "name", ascending: true };

// Runs of digits compare by value, everything else by lower-case code points; equal
// texts that differ only in leading zeros or case compare equal.
export function naturalCompare(a: string, b: string): number {
  const left = a.toLowerCase().match(/\d+|\D+/g) ?? [];
  const right = b.toLowerCase().match(/\d+|\D+/g) ?? [];
  const n = Math.min(left.length, right.length);
  for (let i = 0; i < n; i++) {
    const x = left[i] as string;
    const y = right[i] as string;
    if (x === y) continue;
    const xDigits = /^\d/.test(x);
    const yDigits = /^\d/.test(y);
    if (xDigits && yDigits) {
      const xs = x.replace(/^0+(?=\d)/, "");
      const ys = y.replace(/^0+(?=\d)/, "");
      if (xs.length !== ys.length) return xs.length - ys.length;
      if (xs !== ys) return xs < ys ? -1 : 1;
      continue;
    }
    return x < y ? -1 : 1;
  }
  return left.length - right.length;
}

const byNumber = (a: number | null, b: number | null): number => (a ?? -1) - (b ?? -1);

function byKey(key: SortKey, a: FsEntry, b: FsEntry): number {
  switch (key) {
    case "name":
      return naturalCompare(a.name, b.name);
    case "type":
      return naturalCompare(a.typeName, b.typeName) || naturalCompare(a.name, b.name);
    case "size":
      return byNumber(a.sizeBytes, b.sizeBytes) || naturalCompare(a.name, b.name);
    case "modified":
      return byNumber(a.modifiedMs, b.modifiedMs) || naturalCompare(a.name, b.name);
  }
}

// The entries to show: hidden ones only when asked for, folders before files whatever the
// direction, each group in the sort's order. The sort is stable.
export function visibleEntries(entries: readonly FsEntry[], sort: Sort, showHidden: boolean): FsEntry[] {
  const sign = sort.ascending ? 1 : -1;
  return entries
    .filter((entry) => showHidden || !entry.hidden)
    .sort((a, b) => {
      if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
      return sign * byKey(sort.key, a, b);
    });
}

// Clicking a column header: the same column flips the direction, another starts ascending.
export const sortBy = (sort: Sort, key: SortKey): Sort =>
  sort.key === key ? { key, ascending: !sort.ascending } : { key, ascending: true };

// The texts of sizes, dates, counts and drive usage in the file browser.

const numbers = new Intl.NumberFormat("en-US");

// Files as whole kilobytes, rounded up: 1 byte and 1,024 bytes are both "1 KB".
export const sizeText = (bytes: number): string => `${numbers.format(Math.ceil(bytes / 1024))} KB`;

// Local short date and time; `locale` and `timeZone` are for tests.
export function modifiedText(ms: number, locale?: string, timeZone?: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short", timeZone }).format(new Date(ms));
}

export const itemsText = (n: number): string => `${numbers.format(n)} ${n === 1 ? "item" : "items"}`;

export function selectedText(n: number, bytes: number): string {
  const head = `${numbers.format(n)} ${n === 1 ? "item" : "items"} selected`;
  return bytes > 0 ? `${head}  ${sizeText(bytes)}` : head;
}

const gib = 1024 ** 3;

// Gigabytes, one decimal below 10; terabytes from 1,000 GB (one decimal below 10 TB).
export function spaceText(bytes: number): string {
  const gb = bytes / gib;
  if (gb >= 1000) {
    const tb = gb / 1024;
    return `${tb < 10 ? tb.toFixed(1) : numbers.format(Math.round(tb))} TB`;
  }
  return `${gb < 10 ? gb.toFixed(1) : numbers.format(Math.round(gb))} GB`;
}

export interface DriveUsage {
  // Used share of the drive, 0 to 100.
  percent: number;
  text: string;
}

// Undefined when the system did not report the sizes.
export function driveUsage(totalBytes: number | null, freeBytes: number | null): DriveUsage | undefined {
  if (totalBytes === null || freeBytes === null || totalBytes <= 0) return undefined;
  const used = Math.min(Math.max(totalBytes - freeBytes, 0), totalBytes);
  return {
    percent: Math.round((used / totalBytes) * 100),
    text: `${spaceText(freeBytes)} free of ${spaceText(totalBytes)}`,
  };
}

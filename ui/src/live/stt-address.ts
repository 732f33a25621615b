// The speech-to-text address and what may be shown of it. The meeting session's address
// already carries its path; a lane adds "lane". A plain ws: address is refused unless it
// points at this machine, and an address is never logged with its query (which may carry
// credentials).

const loopbackHosts = new Set(["127.0.0.1", "localhost", "[::1]", "::1"]);

export function buildSttUrl(
  baseUrl: string,
  queryParams: Record<string, string>,
  lane: string | undefined,
): { ok: true; url: string } | { ok: false; error: string } {
  let url: URL;
  try {
    url = new URL(baseUrl.trim());
  } catch {
    return { ok: false, error: "STT address is not a valid URL" };
  }
  if (url.protocol !== "wss:" && url.protocol !== "ws:") return { ok: false, error: "STT address must use wss:" };
  if (url.protocol === "ws:" && !loopbackHosts.has(url.hostname)) {
    return { ok: false, error: "STT address must use wss: unless it is on this machine" };
  }
  if (url.pathname === "/" || url.pathname === "" || url.pathname === "/ws") url.pathname = "/ws/transcribe";
  for (const [key, value] of Object.entries(queryParams)) url.searchParams.set(key, value);
  if (lane !== undefined) url.searchParams.set("lane", lane);
  return { ok: true, url: url.toString() };
}

// The address as it may appear in a log: scheme, host and path only.
export function redactUrl(url: string): string {
  try {
    const u = new URL(url);
    return `${u.protocol}//${u.host}${u.pathname}`;
  } catch {
    return "(invalid address)";
  }
}

// Words compared for the replay trim: lower-cased, letters and digits only.
const normal = (word: string) => word.toLowerCase().replace(/[^\p{L}\p{N}]/gu, "");

// Drops the leading words of `text` that repeat the end of `salvaged` (at least 2 words).
export function trimReplayOverlap(salvaged: string, text: string): string {
  const old = salvaged
    .split(/\s+/)
    .filter((w) => w !== "")
    .map(normal);
  const words = text.split(/\s+/).filter((w) => w !== "");
  const fresh = words.map(normal);
  for (let n = Math.min(old.length, fresh.length); n >= 2; n--) {
    let same = true;
    for (let i = 0; i < n && same; i++) same = old[old.length - n + i] === fresh[i];
    if (same) return words.slice(n).join(" ");
  }
  return text;
}

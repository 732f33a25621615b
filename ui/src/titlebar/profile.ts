// What the user menu shows about the signed-in user: the name, the initials standing in
// for a missing picture, where the picture comes from, the back end's environment badge,
// and how often the profile is refreshed when the window gains focus.

export const fallbackName = "User";
export const refreshIntervalMs = 30_000;

export const displayName = (name: unknown): string =>
  typeof name === "string" && name.trim() !== "" ? name.trim() : fallbackName;

// The first letters of the first two words, upper case.
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => [...word][0]?.toUpperCase() ?? "")
    .join("");
}

export type AvatarSource =
  | { kind: "none" }
  // Shown as it is.
  | { kind: "direct"; url: string }
  // Fetched by the back end, which answers a data address.
  | { kind: "fetch"; url: string }
  // A path on the back end, made absolute with its address and then fetched.
  | { kind: "backend"; path: string };

export function avatarSource(avatarUrl: unknown): AvatarSource {
  if (typeof avatarUrl !== "string" || avatarUrl.trim() === "") return { kind: "none" };
  const url = avatarUrl.trim();
  if (/^https:\/\//i.test(url)) return { kind: "direct", url };
  if (/^http:\/\//i.test(url)) return { kind: "fetch", url };
  return { kind: "backend", path: url };
}

// The back end's address without trailing slashes, then the path with one slash between.
export function joinBackendUrl(base: string, path: string): string {
  const root = base.replace(/\/+$/, "");
  return path.startsWith("/") ? `${root}${path}` : `${root}/${path}`;
}

export type EnvironmentBadge = "LOCAL" | "DEV" | null;

const localHosts = new Set(["localhost", "127.0.0.1", "0.0.0.0"]);

function hostOf(address: string): string {
  if (address.includes("://")) {
    try {
      return new URL(address).hostname;
    } catch {
      return "";
    }
  }
  // Without a scheme: the text up to the first slash, without a port.
  return (address.split("/")[0] ?? "").replace(/:\d+$/, "");
}

// "LOCAL" when the back end runs on this machine, "DEV" when its address names a
// development or staging environment as a whole segment, else no badge.
export function environmentBadge(backendUrl: string | null | undefined): EnvironmentBadge {
  if (backendUrl === null || backendUrl === undefined) return null;
  const address = backendUrl.trim().toLowerCase();
  if (address === "") return null;
  if (localHosts.has(hostOf(address))) return "LOCAL";
  return /(^|[./-])(dev|staging|stg)($|[./-])/.test(address) ? "DEV" : null;
}

// Whether a focus of the window should refresh the profile: at most once per interval.
export function createRefreshGate(intervalMs = refreshIntervalMs): (now: number) => boolean {
  let last: number | undefined;
  return (now) => {
    if (last !== undefined && now - last < intervalMs) return false;
    last = now;
    return true;
  };
}

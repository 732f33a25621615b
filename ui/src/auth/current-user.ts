// The signed-in user as the interface knows it: a short-lived cache of `get_current_user`
// that many screens share, and the current database user with its subscribers.

export interface UserProfile {
  id: string;
  email?: string;
  name?: string;
  avatar_url?: string | null;
  [field: string]: unknown;
}

export function readProfile(value: unknown): UserProfile | null {
  if (typeof value !== "object" || value === null) return null;
  const id = (value as { id?: unknown }).id;
  if (typeof id !== "string" && typeof id !== "number") return null;
  return { ...value, id: String(id) };
}

export const currentUserTtlMs = 2000;

export interface CurrentUserCache {
  lookup(): Promise<UserProfile | null>;
  // Forgets the cached answer; an answer already in flight is then not cached.
  drop(): void;
}

export function createCurrentUserCache(invoke: (cmd: string) => Promise<unknown>, now: () => number): CurrentUserCache {
  let cached: { user: UserProfile | null; at: number } | undefined;
  let inFlight: Promise<UserProfile | null> | undefined;
  let generation = 0;
  return {
    lookup() {
      if (cached !== undefined && now() - cached.at < currentUserTtlMs) return Promise.resolve(cached.user);
      if (inFlight !== undefined) return inFlight;
      const started = generation;
      const request = invoke("get_current_user")
        .then((answer) => {
          const user = readProfile(answer);
          if (generation === started) cached = { user, at: now() };
          return user;
        })
        .finally(() => {
          if (inFlight === request) inFlight = undefined;
        });
      inFlight = request;
      return request;
    },
    drop() {
      cached = undefined;
      inFlight = undefined;
      generation++;
    },
  };
}

export type DbUserListener = (userId: string | null) => void;

export interface DbUser {
  get(): string | null;
  set(userId: string | null): Promise<void>;
  subscribe(listener: DbUserListener): () => void;
}

// `release` closes the interface's handle of the previous user's database.
export function createDbUser(
  invoke: (cmd: string) => Promise<unknown>,
  release: (userId: string) => Promise<void> = () => Promise.resolve(),
): DbUser {
  let current: string | null = null;
  const listeners = new Set<DbUserListener>();
  return {
    get: () => current,
    async set(userId) {
      if (userId === current) return;
      const previous = current;
      current = userId;
      if (previous !== null) {
        await release(previous).catch((error: unknown) =>
          console.warn("[db] close on reset failed (non-fatal):", error),
        );
      }
      if (userId !== null) await invoke("warm_user_read_conn").catch(() => {});
      for (const listener of [...listeners]) {
        try {
          listener(userId);
        } catch (error) {
          console.error("[db] onDbUserChange listener failed:", error);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

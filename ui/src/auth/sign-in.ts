// One window's sign-in state: the first session check, the browser sign-in raced against
// its time limit, cancelling, signing out, and following the auth events the back end and
// the other windows send. Views read it through `getState`/`subscribe`.
import type { CurrentUserCache, DbUser, UserProfile } from "./current-user";
import { readProfile } from "./current-user";
import { portInUseText, signInFallback } from "./sign-in-errors";

export interface SignInState {
  user: UserProfile | null;
  loading: boolean;
  signingIn: boolean;
  timedOut: boolean;
  signInError: string | null;
}

export const signInTimeoutMs = 315_000;
export const timeoutText = "auth_timeout";
export const invalidatedToastMs = 6000;

export interface SignInDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<void>;
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
  cache: CurrentUserCache;
  dbUser: DbUser;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  showErrorToast(title: string, description: string, durationMs: number): void;
  // Removes what the store keeps for one account.
  forgetUserData(): void;
  // Reloads the page at "/".
  reloadAtRoot(): void;
}

export interface SignInController {
  getState(): SignInState;
  subscribe(listener: () => void): () => void;
  signIn(provider?: "browser"): Promise<void>;
  cancelSignIn(): Promise<void>;
  signOut(): Promise<void>;
  dispose(): void;
}

export function invalidationToast(reason: string): { title: string; text: string } | undefined {
  switch (reason) {
    case "device_evicted":
      return undefined;
    case "origin_mismatch":
      return {
        title: "Different environment detected",
        text: "Your saved session was for a different server. Please sign in again to continue.",
      };
    case "refresh_failed":
      return {
        title: "Session expired",
        text: "We couldn't refresh your sign-in. Please sign in again to keep going.",
      };
    default:
      return { title: "Session expired", text: "Please sign in again to continue." };
  }
}

// The state a failed sign-in leaves, from the error's text.
export function failedSignIn(text: string): Pick<SignInState, "timedOut" | "signInError"> {
  if (text.includes(timeoutText)) return { timedOut: true, signInError: null };
  if (text.includes("address_in_use")) return { timedOut: false, signInError: portInUseText };
  return { timedOut: false, signInError: text === "" ? signInFallback : text };
}

const textOf = (reason: unknown): string =>
  typeof reason === "string" ? reason : reason instanceof Error ? reason.message : "";

export function createSignIn(deps: SignInDeps): SignInController {
  let state: SignInState = { user: null, loading: true, signingIn: false, timedOut: false, signInError: null };
  const listeners = new Set<() => void>();
  let cancelled = false;
  // Raised by every sign-in attempt and cancel, so a settled old attempt changes nothing.
  let attempt = 0;
  let disposed = false;

  const update = (change: Partial<SignInState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };

  const becomeUser = (user: UserProfile) => {
    update({ user, loading: false, timedOut: false });
    void deps.dbUser.set(user.id);
  };

  const signedOut = () => {
    deps.forgetUserData();
    void deps.dbUser.set(null);
    update({ user: null, loading: false, timedOut: false });
  };

  const unsubscribers = [
    deps.subscribe("auth:logged_out", () => {
      deps.cache.drop();
      signedOut();
    }),
    deps.subscribe("auth:session-invalidated", (payload) => {
      deps.cache.drop();
      const reason =
        typeof payload === "object" && payload !== null && typeof (payload as { reason?: unknown }).reason === "string"
          ? (payload as { reason: string }).reason
          : "session_expired";
      void deps.dbUser.set(null);
      update({ user: null, loading: false, timedOut: false });
      const toast = invalidationToast(reason);
      if (toast !== undefined) deps.showErrorToast(toast.title, toast.text, invalidatedToastMs);
    }),
    deps.subscribe("auth:logged_in", (payload) => {
      deps.cache.drop();
      if (cancelled) {
        console.warn("[auth] ignoring auth:logged_in after this window cancelled its sign-in");
        return;
      }
      const user = readProfile(payload);
      if (user === null) return;
      becomeUser(user);
      deps.invoke("init_rag").catch(() => {});
    }),
    deps.subscribe("user:updated", (payload) => {
      deps.cache.drop();
      const user = readProfile(payload);
      if (user !== null) becomeUser(user);
    }),
  ];
  // The database user changing makes every cached answer stale.
  unsubscribers.push(deps.dbUser.subscribe(() => deps.cache.drop()));

  deps.cache
    .lookup()
    .then(
      (user) => {
        if (disposed) return;
        if (user !== null && state.loading) becomeUser(user);
      },
      (error: unknown) => console.warn("[auth] get_current_user failed:", error),
    )
    .finally(() => {
      if (!disposed && state.loading) update({ loading: false });
    });

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async signIn() {
      deps.cache.drop();
      cancelled = false;
      const mine = ++attempt;
      update({ signingIn: true, timedOut: false, signInError: null });
      let timer: unknown;
      const limit = new Promise<never>((_, reject) => {
        timer = deps.setTimer(() => reject(new Error(timeoutText)), signInTimeoutMs);
      });
      try {
        const answer = await Promise.race([deps.invoke("sign_in_with_browser"), limit]);
        if (mine !== attempt) return;
        const user = readProfile(answer);
        if (user === null) {
          update({ signInError: signInFallback });
          return;
        }
        becomeUser(user);
        await deps.emit("auth:logged_in", user).catch(() => {});
      } catch (reason) {
        if (mine !== attempt) return;
        update(failedSignIn(textOf(reason)));
      } finally {
        deps.clearTimer(timer);
        if (mine === attempt) update({ signingIn: false });
      }
    },
    async cancelSignIn() {
      cancelled = true;
      attempt++;
      update({ signingIn: false, timedOut: false, signInError: null, user: null });
      await deps
        .invoke("sign_out")
        .catch((error: unknown) => console.warn("[auth] sign_out after cancel failed:", error));
    },
    async signOut() {
      deps.cache.drop();
      try {
        await deps.invoke("sign_out");
        signedOut();
        await deps.emit("auth:logged_out", null).catch(() => {});
      } catch (error) {
        console.error("[auth] sign_out failed:", error);
        signedOut();
        deps.reloadAtRoot();
      }
    },
    dispose() {
      disposed = true;
      for (const stop of unsubscribers) stop();
      listeners.clear();
    },
  };
}

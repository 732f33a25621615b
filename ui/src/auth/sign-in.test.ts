import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCurrentUserCache, createDbUser } from "./current-user";
import type { SignInController, SignInDeps } from "./sign-in";
import { createSignIn, signInTimeoutMs } from "./sign-in";
import { portInUseText, signInFallback } from "./sign-in-errors";

const profile = { id: "u1", email: "a@b.test", name: "A B" };

interface Harness {
  controller: SignInController;
  calls: string[];
  emitted: [string, unknown][];
  toasts: [string, string, number][];
  reloads: number;
  forgotten: number;
  answer: Map<string, () => Promise<unknown>>;
  send(event: string, payload: unknown): void;
}

function harness(answers: Record<string, () => Promise<unknown>> = {}): Harness {
  const handlers = new Map<string, (payload: unknown) => void>();
  const h = {
    calls: [] as string[],
    emitted: [] as [string, unknown][],
    toasts: [] as [string, string, number][],
    reloads: 0,
    forgotten: 0,
    answer: new Map(Object.entries({ get_current_user: () => Promise.resolve(null), ...answers })),
  } as Harness;
  const invoke = (cmd: string) => {
    h.calls.push(cmd);
    return h.answer.get(cmd)?.() ?? Promise.resolve(null);
  };
  const deps: SignInDeps = {
    invoke,
    emit: (event, payload) => {
      h.emitted.push([event, payload]);
      return Promise.resolve();
    },
    subscribe: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    cache: createCurrentUserCache(invoke, () => Date.now()),
    dbUser: createDbUser(invoke),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    showErrorToast: (title, text, ms) => h.toasts.push([title, text, ms]),
    forgetUserData: () => h.forgotten++,
    reloadAtRoot: () => h.reloads++,
  };
  h.controller = createSignIn(deps);
  h.send = (event, payload) => handlers.get(event)?.(payload);
  return h;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("sign-in state", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("starts loading and ends signed in with the current user", async () => {
    const h = harness({ get_current_user: () => Promise.resolve(profile) });
    expect(h.controller.getState().loading).toBe(true);
    await settle();
    expect(h.controller.getState()).toMatchObject({ loading: false, user: { id: "u1" } });
    expect(h.calls).toContain("warm_user_read_conn");
  });

  it("counts a failing session check as signed out", async () => {
    const h = harness({ get_current_user: () => Promise.reject("[STORAGE] unreadable") });
    await settle();
    expect(h.controller.getState()).toMatchObject({ loading: false, user: null });
  });

  it("signs in, then tells the other windows", async () => {
    const h = harness({ sign_in_with_browser: () => Promise.resolve(profile) });
    await settle();
    const done = h.controller.signIn();
    expect(h.controller.getState().signingIn).toBe(true);
    await done;
    expect(h.controller.getState()).toMatchObject({ signingIn: false, user: { id: "u1" } });
    expect(h.emitted).toEqual([["auth:logged_in", { ...profile }]]);
  });

  it("times out after 315 s", async () => {
    const h = harness({ sign_in_with_browser: () => new Promise(() => {}) });
    await settle();
    void h.controller.signIn();
    await vi.advanceTimersByTimeAsync(signInTimeoutMs - 1);
    expect(h.controller.getState()).toMatchObject({ signingIn: true, timedOut: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(h.controller.getState()).toMatchObject({ signingIn: false, timedOut: true, signInError: null });
  });

  it.each([
    ["Failed to bind the callback: address_in_use", portInUseText],
    ["", signInFallback],
    ["browser closed", "browser closed"],
  ])("a failure %j leaves the error %j", async (text, shown) => {
    const h = harness({ sign_in_with_browser: () => Promise.reject(text) });
    await settle();
    await h.controller.signIn();
    expect(h.controller.getState()).toMatchObject({ signingIn: false, timedOut: false, signInError: shown });
  });

  it("ignores a late logged-in event and a late answer after a cancel", async () => {
    let finish: (value: unknown) => void = () => {};
    const h = harness({ sign_in_with_browser: () => new Promise((resolve) => (finish = resolve)) });
    await settle();
    const running = h.controller.signIn();
    await settle();
    await h.controller.cancelSignIn();
    expect(h.calls).toContain("sign_out");
    h.send("auth:logged_in", profile);
    finish(profile);
    await running;
    expect(h.controller.getState()).toMatchObject({ user: null, signingIn: false });
    expect(h.emitted).toEqual([]);
  });

  it("follows another window's sign-in", async () => {
    const h = harness();
    await settle();
    h.send("auth:logged_in", profile);
    expect(h.controller.getState().user?.id).toBe("u1");
    expect(h.calls).toContain("init_rag");
  });

  it.each([
    ["origin_mismatch", "Different environment detected"],
    ["refresh_failed", "Session expired"],
    ["anything", "Session expired"],
  ])("an invalidated session (%s) signs out with the toast %j", async (reason, title) => {
    const h = harness({ get_current_user: () => Promise.resolve(profile) });
    await settle();
    h.send("auth:session-invalidated", { reason });
    expect(h.controller.getState().user).toBeNull();
    expect(h.toasts).toEqual([[title, expect.any(String), 6000]]);
  });

  it("signs out without a toast when the device was evicted", async () => {
    const h = harness({ get_current_user: () => Promise.resolve(profile) });
    await settle();
    h.send("auth:session-invalidated", { reason: "device_evicted" });
    expect(h.controller.getState().user).toBeNull();
    expect(h.toasts).toEqual([]);
  });

  it("signs out, forgets the account's keys and tells the other windows", async () => {
    const h = harness({ get_current_user: () => Promise.resolve(profile) });
    await settle();
    await h.controller.signOut();
    expect(h.controller.getState().user).toBeNull();
    expect(h.emitted).toEqual([["auth:logged_out", null]]);
    expect(h.forgotten).toBe(1);
    expect(h.reloads).toBe(0);
  });

  it("still signs out on screen and reloads when sign_out fails", async () => {
    const h = harness({ get_current_user: () => Promise.resolve(profile), sign_out: () => Promise.reject("keychain") });
    await settle();
    await h.controller.signOut();
    expect(h.controller.getState().user).toBeNull();
    expect(h.reloads).toBe(1);
  });
});

describe("current-user cache", () => {
  it("shares one request, caches for 2 s and drops an answer that arrives after a sign-out", async () => {
    let now = 0;
    const pending: ((value: unknown) => void)[] = [];
    const invoke = vi.fn(() => new Promise((resolve) => pending.push(resolve)));
    const cache = createCurrentUserCache(invoke, () => now);
    const a = cache.lookup();
    const b = cache.lookup();
    expect(invoke).toHaveBeenCalledTimes(1);
    pending[0]!(profile);
    expect((await a)?.id).toBe("u1");
    expect(await b).toEqual(await a);
    now = 1999;
    await cache.lookup();
    expect(invoke).toHaveBeenCalledTimes(1);
    now = 2000;
    const late = cache.lookup();
    cache.drop();
    pending[1]!(profile);
    await late;
    const fresh = cache.lookup();
    expect(invoke).toHaveBeenCalledTimes(3);
    pending[2]!(null);
    expect(await fresh).toBeNull();
  });

  it("calls every database-user subscriber even when one throws", async () => {
    const dbUser = createDbUser(() => Promise.resolve(null));
    const seen: (string | null)[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    dbUser.subscribe(() => {
      throw new Error("boom");
    });
    dbUser.subscribe((id) => seen.push(id));
    await dbUser.set("u1");
    await dbUser.set(null);
    expect(seen).toEqual(["u1", null]);
  });
});

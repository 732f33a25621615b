import { describe, expect, it, vi } from "vitest";
import type { Invoke } from "./calendar-cache";
import { cacheFreshMs, createCalendarCache } from "./calendar-cache";
import type { HiddenEvents } from "./hidden-events";
import { CalendarLoader, loadErrorToastId } from "./loader";
import { accessDeniedText } from "./load-errors";
import { calendarEvent } from "./test-events";

// A back end whose answers the test hands out one by one.
function backEnd() {
  const calls: { cmd: string; args?: Record<string, unknown>; settle: (ok: boolean, value: unknown) => void }[] = [];
  const invoke: Invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      calls.push({ cmd, args, settle: (ok, value) => (ok ? resolve(value) : reject(value)) });
    });
  const of = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  return { calls, invoke, of };
}

function memoryHidden(initial: string[] = []) {
  let ids = initial;
  const listeners = new Set<() => void>();
  const list: HiddenEvents & { changeElsewhere(next: string[]): void } = {
    read: () => ids,
    write: (next) => {
      ids = [...next];
      for (const l of listeners) l();
    },
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    changeElsewhere(next) {
      ids = next;
      for (const l of listeners) l();
    },
  };
  return list;
}

function setUp(options: { desktop?: boolean; hidden?: string[] } = {}) {
  let clock = 1_000_000;
  const back = backEnd();
  const cache = createCalendarCache(() => clock);
  const hidden = memoryHidden(options.hidden);
  const toasts: { kind: string; title: string; description: string; options?: unknown }[] = [];
  const toaster = {
    show: (title: string, description: string, o?: unknown) => {
      toasts.push({ kind: "info", title, description, options: o });
      return Promise.resolve();
    },
    showError: (title: string, description: string, o?: unknown) => {
      toasts.push({ kind: "error", title, description, options: o });
      return Promise.resolve();
    },
  };
  const log = vi.fn();
  const loader = (): CalendarLoader =>
    new CalendarLoader({ desktop: options.desktop ?? true, invoke: back.invoke, cache, hidden, toaster, log });
  const tick = (ms: number) => (clock += ms);
  return { back, cache, hidden, toasts, log, loader, tick };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("loading through the shared cache", () => {
  it("makes one call for two screens opened within five minutes, and asks again after that", async () => {
    const t = setUp();
    const first = t.loader();
    first.mount();
    const loading = first.load();
    expect(first.state().status).toBe("loading");
    t.back.of("get_calendar_events")[0]!.settle(true, [calendarEvent({ id: "a" })]);
    await loading;

    t.tick(cacheFreshMs - 1);
    const second = t.loader();
    second.mount();
    await second.load();
    expect(second.state()).toMatchObject({ status: "success", events: [{ id: "a" }] });
    expect(t.back.of("get_calendar_events")).toHaveLength(1);

    t.tick(1);
    const third = t.loader();
    third.mount();
    void third.load();
    expect(third.state().status).toBe("loading");
    expect(t.back.of("get_calendar_events")).toHaveLength(2);
  });

  it("shares a request already on its way, but a forced load always calls", () => {
    const t = setUp();
    const [a, b] = [t.loader(), t.loader()];
    a.mount();
    b.mount();
    void a.load();
    void b.load();
    expect(t.back.of("get_calendar_events")).toHaveLength(1);
    void b.load(true);
    expect(t.back.of("get_calendar_events")).toHaveLength(2);
  });

  it("forces a call even with a fresh list", async () => {
    const t = setUp();
    const screen = t.loader();
    screen.mount();
    const first = screen.load();
    t.back.calls[0]!.settle(true, []);
    await first;
    void screen.load(true);
    expect(t.back.of("get_calendar_events")).toHaveLength(2);
    expect(screen.state().status).toBe("loading");
  });

  it("keeps the newest list when an older answer arrives last", async () => {
    const t = setUp();
    const screen = t.loader();
    screen.mount();
    const older = screen.load();
    const newer = screen.load(true);
    const [oldCall, newCall] = t.back.of("get_calendar_events");
    newCall!.settle(true, [calendarEvent({ id: "new" })]);
    await newer;
    oldCall!.settle(true, [calendarEvent({ id: "old" })]);
    await older;
    expect(screen.state().events.map((e) => e.id)).toEqual(["new"]);
    expect(t.cache.fresh()?.map((e) => e.id)).toEqual(["new"]);
  });

  it("drops an answer that arrives after the screen went away", async () => {
    const t = setUp();
    const screen = t.loader();
    const unmount = screen.mount();
    const loading = screen.load();
    unmount();
    t.back.calls[0]!.settle(false, "error sending request");
    await loading;
    expect(screen.state().status).toBe("loading");
    expect(t.toasts).toEqual([]);
  });

  it("counts a non-array answer as no events", async () => {
    const t = setUp();
    const screen = t.loader();
    screen.mount();
    const loading = screen.load();
    t.back.calls[0]!.settle(true, { items: [] });
    await loading;
    expect(screen.state()).toMatchObject({ status: "success", events: [] });
  });

  it("does nothing outside the desktop shell", async () => {
    const t = setUp({ desktop: false });
    const screen = t.loader();
    screen.mount();
    await screen.load(true);
    expect(t.back.calls).toEqual([]);
    expect(screen.state().status).toBe("idle");
  });
});

describe("a failed load", () => {
  it.each([
    ["Calendar API error (403): forbidden", accessDeniedText, false],
    ["sending request for url failed", "Network error. Please check your internet connection.", true],
  ])("of %j shows %j with an empty list (toast: %s)", async (error, message, toast) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = setUp();
    const screen = t.loader();
    screen.mount();
    const first = screen.load();
    t.back.calls[0]!.settle(true, [calendarEvent()]);
    await first;
    const forced = screen.load(true);
    t.back.calls[1]!.settle(false, error);
    await forced;
    expect(screen.state()).toMatchObject({ status: "error", error: message, events: [] });
    expect(t.toasts).toEqual(
      toast
        ? [{ kind: "error", title: "Couldn't load calendar", description: message, options: { id: loadErrorToastId } }]
        : [],
    );
    expect(t.log).toHaveBeenCalled();
  });
});

describe("hiding and deleting", () => {
  async function loaded(t: ReturnType<typeof setUp>, ids: string[]) {
    const screen = t.loader();
    screen.mount();
    const loading = screen.load();
    t.back
      .of("get_calendar_events")
      .at(-1)!
      .settle(
        true,
        ids.map((id) => calendarEvent({ id })),
      );
    await loading;
    return screen;
  }
  const ids = (screen: CalendarLoader) => screen.state().events.map((e) => e.id);

  it("leaves out the hidden events, hides more on request and follows other windows' changes", async () => {
    const t = setUp({ hidden: ["b"] });
    const screen = await loaded(t, ["a", "b", "c"]);
    expect(ids(screen)).toEqual(["a", "c"]);

    screen.hide("c");
    expect(t.hidden.read()).toEqual(["b", "c"]);
    expect(ids(screen)).toEqual(["a"]);
    expect(t.toasts.at(-1)).toMatchObject({
      title: "Meeting removed",
      description: "This meeting is hidden in Brisvale.",
    });

    t.hidden.changeElsewhere([]);
    expect(ids(screen)).toEqual(["a", "b", "c"]);
  });

  it("deletes from Google, the list, the cache and the hidden list", async () => {
    const t = setUp({ hidden: ["b"] });
    const screen = await loaded(t, ["a", "b"]);
    const deleting = screen.remove("b");
    expect(screen.isDeleting("b")).toBe(true);
    expect(await Promise.race([screen.remove("b"), flush().then(() => "pending")])).toBe(false);
    expect(t.back.of("delete_calendar_event")).toHaveLength(1);
    expect(t.back.of("delete_calendar_event")[0]!.args).toEqual({ eventId: "b" });

    t.back.of("delete_calendar_event")[0]!.settle(true, null);
    expect(await deleting).toBe(true);
    expect(screen.isDeleting("b")).toBe(false);
    expect(t.hidden.read()).toEqual([]);
    expect(ids(screen)).toEqual(["a"]);
    expect(t.cache.fresh()?.map((e) => e.id)).toEqual(["a"]);
    expect(t.toasts.at(-1)).toMatchObject({
      title: "Meeting deleted",
      description: "Meeting deleted from Google Calendar.",
    });
  });

  it("leaves a failed delete's event in place and lets it be tried again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = setUp();
    const screen = await loaded(t, ["a"]);
    const deleting = screen.remove("a");
    t.back.of("delete_calendar_event")[0]!.settle(false, "Calendar API error (500): backend");
    expect(await deleting).toBe(false);
    expect(screen.isDeleting("a")).toBe(false);
    expect(ids(screen)).toEqual(["a"]);
    expect(t.toasts.at(-1)).toEqual({
      kind: "error",
      title: "Delete failed",
      description: "The server is having trouble right now. Please try again shortly.",
      options: undefined,
    });

    void screen.remove("a");
    expect(t.back.of("delete_calendar_event")).toHaveLength(2);
  });

  it("shows the fallback text for a failed delete the command-error text does not know", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = setUp();
    const screen = await loaded(t, ["a"]);
    const deleting = screen.remove("a");
    t.back.of("delete_calendar_event")[0]!.settle(false, "Event is locked");
    await deleting;
    expect(t.toasts.at(-1)?.description).toBe("Failed to delete meeting from Google Calendar");
  });
});

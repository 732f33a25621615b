// What a pressed global shortcut does in the assist bar's window. The back end sends an
// event per press; the screens register the handlers: at most one input to focus, one
// start-meeting handler, and any number of handlers for custom actions by action id. The
// listeners are installed once per window and shared by every screen.

export const registrationErrorPageEvent = "shortcutRegistrationError";
export const focusDelayMs = 100;

type Handler = () => void | Promise<void>;

export interface ShortcutEventDeps {
  subscribe: (event: string, handler: (payload: unknown) => void) => () => void;
  setTimer: (callback: () => void, ms: number) => void;
  dispatchPageEvent: (name: string, detail: unknown) => void;
  log: (line: string, detail?: unknown) => void;
}

export class ShortcutHandlers {
  #focusInput: (() => void) | undefined;
  #startMeeting: Handler | undefined;
  readonly #custom = new Map<string, Handler>();
  #installed = false;

  registerFocusInput(focus: () => void): () => void {
    this.#focusInput = focus;
    return () => {
      if (this.#focusInput === focus) this.#focusInput = undefined;
    };
  }

  registerStartMeeting(handler: Handler): () => void {
    this.#startMeeting = handler;
    return () => {
      if (this.#startMeeting === handler) this.#startMeeting = undefined;
    };
  }

  registerCustom(actionId: string, handler: Handler): () => void {
    this.#custom.set(actionId, handler);
    return () => {
      if (this.#custom.get(actionId) === handler) this.#custom.delete(actionId);
    };
  }

  // Installs the listeners unless they already are. When one cannot be installed the others
  // are removed again, so that the next screen tries afresh.
  install(d: ShortcutEventDeps): void {
    if (this.#installed) return;
    const stops: (() => void)[] = [];
    try {
      stops.push(
        d.subscribe("focus-text-input", () =>
          d.setTimer(() => (this.#focusInput ?? (() => missing(d, "focus_input")))(), focusDelayMs),
        ),
      );
      stops.push(d.subscribe("toggle-system-audio", () => run(d, "system_audio", this.#startMeeting)));
      stops.push(
        d.subscribe("custom-shortcut-triggered", (payload) => {
          const action = (payload as { action?: unknown } | null)?.action;
          if (typeof action === "string") run(d, action, this.#custom.get(action));
        }),
      );
      stops.push(
        d.subscribe("shortcut-registration-error", (payload) =>
          d.dispatchPageEvent(registrationErrorPageEvent, payload),
        ),
      );
      this.#installed = true;
    } catch (e) {
      for (const stop of stops) stop();
      d.log("Failed to install shortcut listeners:", e);
    }
  }
}

function missing(d: ShortcutEventDeps, action: string): void {
  d.log(`${action} shortcut triggered but no callback is registered.`);
}

function run(d: ShortcutEventDeps, action: string, handler: Handler | undefined): void {
  if (handler === undefined) {
    missing(d, action);
    return;
  }
  try {
    void Promise.resolve(handler()).catch((e: unknown) => d.log(`${action} shortcut callback failed:`, e));
  } catch (e) {
    d.log(`${action} shortcut callback failed:`, e);
  }
}

// The [action, key] pairs of a "shortcut-registration-error" payload, for the log.
export function failedPairs(payload: unknown): string[] {
  if (!Array.isArray(payload)) return [];
  return payload.flatMap((item) =>
    Array.isArray(item) && typeof item[0] === "string" && typeof item[1] === "string" ? [`${item[0]}=${item[1]}`] : [],
  );
}

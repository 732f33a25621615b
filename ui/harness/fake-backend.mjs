// A scripted stand-in for the desktop back end, in Node, for pages in headless Chromium.
// Every labelled window is a page of one browser context; their invokes arrive through
// the binding `__bvHost`, are logged in order, and are answered by per-command handlers.
// emit and emit_to travel between the pages as the real back end delivers them: to every
// window (the emitter included) or to one label. A window that destroyed itself makes no
// more calls: its page closes a moment later, and what its timers send meanwhile is
// dropped, as the real back end never hears from a destroyed window again.
/* global window */

export const defaultAnswers = {
  dev_log: null,
  // A build that hands out no replay configuration, as every release build does.
  dev_replay_config: null,
  get_crash_reporting_config: null,
  get_current_user: null,
  get_app_version: "1.2.0",
  get_assist_windows_detectable: true,
  take_installer_autostart_choice: { owner: false, installerChoice: null },
  reveal_summary_window: null,
  save_startup_theme: null,
  warm_user_read_conn: null,
  init_rag: null,
  db_get_all_custom_modes: [],
  get_user_preferences: { transcription_language: "en", output_language: "en" },
  "plugin:notification|is_permission_granted": true,
  list_audio_devices: [
    { id: "default", name: "System default microphone", kind: "input", is_default: true },
    { id: "default", name: "System default output", kind: "output", is_default: true },
  ],
};

export class FakeBackend {
  constructor() {
    /** @type {Map<string, import("playwright-core").Page>} */
    this.pages = new Map();
    /** @type {Set<string>} labels destroyed and not opened again */
    this.destroyed = new Set();
    /** @type {{ window: string, cmd: string, args: unknown }[]} */
    this.log = [];
    /** @type {Map<string, (args: any, window: string) => unknown>} */
    this.handlers = new Map();
    for (const [cmd, answer] of Object.entries(defaultAnswers)) this.handle(cmd, () => answer);
    this.handle("plugin:window|get_all_windows", () => [...this.pages.keys()]);
    this.handle("plugin:event|emit", (args) => this.emit(args.event, args.payload));
    this.handle("plugin:event|emit_to", (args) => this.emitTo(args.target, args.event, args.payload));
    this.handle("plugin:window|destroy", (args, window) => {
      const label = typeof args.label === "string" ? args.label : window;
      const page = this.pages.get(label);
      this.pages.delete(label);
      this.destroyed.add(label);
      void page?.close();
      return null;
    });
    // An account whose Google Calendar is not connected, as the back end answers it.
    this.handle("get_calendar_events", () => {
      throw "Not signed in or token failed: no Google token";
    });
  }

  handle(cmd, handler) {
    this.handlers.set(cmd, handler);
  }

  // Commands without a handler fail as an unknown command would.
  async invoke(window, cmd, args) {
    if (this.destroyed.has(window)) return { ok: false, error: `window ${window} is destroyed` };
    this.log.push({ window, cmd, args });
    const handler = this.handlers.get(cmd);
    if (handler === undefined) return { ok: false, error: `unknown command ${cmd}` };
    try {
      const json = await handler(args, window);
      return { ok: true, json: json ?? null };
    } catch (error) {
      return { ok: false, error: typeof error === "string" ? error : String(error?.message ?? error) };
    }
  }

  invokesOf(cmd, window) {
    return this.log.filter((entry) => entry.cmd === cmd && (window === undefined || entry.window === window));
  }

  async send(label, event, payload = null) {
    const page = this.pages.get(label);
    if (page === undefined || page.isClosed()) return;
    await page
      .evaluate(({ event, payload }) => window.__BV_TEST_BRIDGE__.transport?.sendEvent(event, payload), {
        event,
        payload,
      })
      .catch(() => {});
  }

  async emit(event, payload) {
    await Promise.all([...this.pages.keys()].map((label) => this.send(label, event, payload)));
    return null;
  }

  async emitTo(target, event, payload) {
    if (!this.pages.has(target)) throw `no window labelled ${target}`;
    await this.send(target, event, payload);
    return null;
  }
}

// Watches for the desktop framework quietly falling back from binary to JSON transfer, which
// would make the ordered PCM channel slow and heavy: probes 5 s after start and then every
// 60 s, and reloads the window (at most twice, never while busy or visible) when the probe
// answer arrives as a plain array instead of bytes.
import type { QueueClock } from "./send-queue";

export const reloadHistoryKey = "brisvale:ipc-fallback-reloads";
const firstProbeMs = 5000;
const probeEveryMs = 60_000;
const quietAfterBusyMs = 2 * 60_000;
const reloadSpacingMs = 10 * 60_000;
const maxReloads = 2;

export interface IpcFallbackDeps {
  invoke(cmd: string): Promise<unknown>;
  clock: QueueClock;
  session: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  // A meeting capturing, starting or summarising, or a request running.
  isBusy(): boolean;
  isVisible(): boolean;
  // When the window last stopped being busy (undefined: never busy).
  busyEndedAt(): number | undefined;
  reload(): void;
  report(event: string, fields: Record<string, string | number>): void;
}

interface History {
  count: number;
  lastAt: number;
}

export class IpcFallbackWatch {
  readonly #d: IpcFallbackDeps;
  readonly #reported = new Set<string>();
  #timer: unknown;
  #attempt = 0;

  constructor(deps: IpcFallbackDeps) {
    this.#d = deps;
  }

  start(): void {
    this.#timer = this.#d.clock.setTimeout(() => {
      void this.probe();
      this.#timer = this.#d.clock.setInterval(() => void this.probe(), probeEveryMs);
    }, firstProbeMs);
  }

  stop(): void {
    if (this.#timer === undefined) return;
    this.#d.clock.clearTimeout(this.#timer);
    this.#d.clock.clearInterval(this.#timer);
    this.#timer = undefined;
  }

  async probe(): Promise<void> {
    let answer: unknown;
    try {
      answer = await this.#d.invoke("probe_ipc_transport");
    } catch {
      return;
    }
    const history = this.#history();
    if (answer instanceof ArrayBuffer) {
      if (history !== undefined && history.count > 0)
        this.#report("ipc_fallback_recovered", { attempt: history.count });
      return;
    }
    if (!Array.isArray(answer)) return;
    this.#attempt++;
    this.#report("ipc_fallback_detected", { reason: "probe", attempt: this.#attempt });
    const count = history?.count ?? 0;
    if (count >= maxReloads) {
      this.#report("ipc_fallback_reload_exhausted", { attempt: count });
      return;
    }
    const now = this.#d.clock.now();
    const busyEnded = this.#d.busyEndedAt();
    if (
      this.#d.isBusy() ||
      this.#d.isVisible() ||
      (busyEnded !== undefined && now - busyEnded < quietAfterBusyMs) ||
      (history !== undefined && now - history.lastAt < reloadSpacingMs)
    ) {
      return;
    }
    const next = JSON.stringify({ count: count + 1, lastAt: now });
    try {
      this.#d.session.setItem(reloadHistoryKey, next);
    } catch {
      return;
    }
    if (this.#d.session.getItem(reloadHistoryKey) !== next) return;
    this.#report("ipc_fallback_reload", { attempt: count + 1 });
    this.#d.clock.setTimeout(() => this.#d.reload(), 250);
  }

  #history(): History | undefined {
    try {
      const value: unknown = JSON.parse(this.#d.session.getItem(reloadHistoryKey) ?? "null");
      if (typeof value !== "object" || value === null) return undefined;
      const v = value as Record<string, unknown>;
      return typeof v.count === "number" && typeof v.lastAt === "number"
        ? { count: v.count, lastAt: v.lastAt }
        : undefined;
    } catch {
      return undefined;
    }
  }

  #report(event: string, fields: Record<string, string | number>): void {
    if (this.#reported.has(event)) return;
    this.#reported.add(event);
    this.#d.report(event, fields);
  }
}

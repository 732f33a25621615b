// The pointer hold: while a mouse button is down anywhere in the assist bar the back end
// keeps the window taking events (set_main_pointer_hold {held: true}, repeated every 500 ms
// so the back end's 1.5 s hold does not run out during a long drag). Release, cancel, or a
// move with no button down (a release the page missed) end it: {held: false}, then the
// back end re-checks click-through.
export const holdRepeatMs = 500;

export interface PointerHoldDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(timer: unknown): void;
  log: (line: string, detail?: unknown) => void;
}

export class PointerHold {
  readonly #d: PointerHoldDeps;
  #repeat: unknown;
  #held = false;

  constructor(deps: PointerHoldDeps) {
    this.#d = deps;
  }

  get held(): boolean {
    return this.#held;
  }

  pressed(): void {
    this.#d.clearInterval(this.#repeat);
    this.#held = true;
    this.#send(true);
    this.#repeat = this.#d.setInterval(() => this.#send(true), holdRepeatMs);
  }

  released(): void {
    if (!this.#held) return;
    this.#held = false;
    this.#d.clearInterval(this.#repeat);
    this.#repeat = undefined;
    this.#send(false);
    this.#d
      .invoke("sync_main_click_through")
      .catch((e: unknown) => this.#d.log("[assist-hit] sync_main_click_through failed", e));
  }

  moved(buttons: number): void {
    if (buttons === 0) this.released();
  }

  dispose(): void {
    this.#d.clearInterval(this.#repeat);
    this.#held = false;
  }

  #send(held: boolean): void {
    this.#d
      .invoke("set_main_pointer_hold", { held })
      .catch((e: unknown) => this.#d.log("[assist-hit] set_main_pointer_hold failed", e));
  }
}

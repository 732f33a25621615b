// One terminal view attached to its tab in the back end, from the view's start to its end.
//
// start() attaches with an output channel: the answer replays the tab's recent output
// (the scrollback), and the channel then carries "data" frames and one "exit" frame. Frames
// that arrive before the replay has been written wait for it, so output never shows out of
// order. The replay is old output: the cursor-position requests in it (ESC "[6n") were
// answered long ago, so they are taken out rather than answered again. An exit frame, or an
// attach answer saying the tab has ended, writes the grey end notice once and tells the
// owner.
//
// What the user types goes to `lumivar_term_write` one call after another, in typing
// order; a text in the answer is the input guard's refusal and is shown as an error.
// Size changes of the host are taken 120 ms after the last one, only while the view is
// visible, and the back end hears of a change of rows or columns only. Copy and paste go
// through the system clipboard commands; the wheel follows wheel.ts.
//
// dispose() detaches the view (`lumivar_term_detach` with its view number), also when the
// attach answer arrives only afterwards, and stops everything else.
import { Channel } from "../../bridge/channel";
import { errorText } from "../../shell/command-error";
import { clipboardKey, rightClickAction } from "./keys";
import { readAttached, readFrame, type TermFrame } from "./types";
import { wheelAction } from "./wheel";
import type { TermSize, TermWidget } from "./widget";

export const endedNotice = "[This tab has ended. Close it or open a new one.]";
export const refitDelayMs = 120;
export const cursorPositionQuery = "\x1b[6n";
export const unreadableAttach = "The terminal's answer could not be read.";

// The end notice on a line of its own, in grey.
export const endedNoticeText = `\r\n\x1b[90m${endedNotice}\x1b[0m\r\n`;

export const stripCursorQueries = (text: string): string => text.replaceAll(cursorPositionQuery, "");

export interface AttachmentDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  widget: TermWidget;
  id: string;
  platform: string;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  // The page's own clipboard, for when the back end cannot copy.
  writeText: (text: string) => Promise<void>;
  showError: (text: string) => void;
  // The tab has ended (its program is gone).
  onEnded: () => void;
  // Output that arrived live (not the replay).
  onOutput?: (data: string) => void;
  // Failures nobody has to act on (a resize racing the tab's end).
  log: (line: string, detail?: unknown) => void;
}

export class TermAttachment {
  readonly #d: AttachmentDeps;
  #view: number | undefined;
  #disposed = false;
  #replayed = false;
  #ended = false;
  readonly #held: TermFrame[] = [];
  // The size the back end was last given.
  #sent: TermSize | undefined;
  #visible = false;
  #refitTimer: unknown = undefined;
  #writes: Promise<void> = Promise.resolve();
  // Wheel events this view made itself and hands on to the widget.
  readonly #passed = new WeakSet<Event>();

  constructor(deps: AttachmentDeps) {
    this.#d = deps;
  }

  get ended(): boolean {
    return this.#ended;
  }

  get view(): number | undefined {
    return this.#view;
  }

  async start(): Promise<void> {
    const { widget, invoke, id } = this.#d;
    widget.onData((data) => this.type(data));
    widget.onKey((event) => this.#key(event));
    const size = widget.fit() ?? widget.size();
    this.#sent = size;
    const channel = new Channel<unknown>((message) => this.#onMessage(message));
    let answer: unknown;
    try {
      answer = await invoke("lumivar_term_attach", { id, rows: size.rows, cols: size.cols, onOutput: channel });
    } catch (error) {
      if (!this.#disposed) this.#d.showError(errorText(error) || String(error));
      return;
    }
    const attached = readAttached(answer);
    if (attached === undefined) {
      if (!this.#disposed) this.#d.showError(unreadableAttach);
      return;
    }
    this.#view = attached.view;
    if (this.#disposed) {
      this.#detach();
      return;
    }
    widget.write(stripCursorQueries(attached.scrollback), () => {
      if (this.#disposed) return;
      this.#replayed = true;
      if (attached.exited) this.#end();
      for (const frame of this.#held.splice(0)) this.#apply(frame);
      // The host may have changed size while the answer was on its way.
      this.#refit();
    });
  }

  #onMessage(message: unknown): void {
    if (this.#disposed) return;
    const frame = readFrame(message);
    if (frame === undefined) return;
    if (frame.type === "data") this.#d.onOutput?.(frame.data);
    if (this.#replayed) this.#apply(frame);
    else this.#held.push(frame);
  }

  #apply(frame: TermFrame): void {
    if (frame.type === "data") this.#d.widget.write(frame.data);
    else this.#end();
  }

  #end(): void {
    if (this.#ended) return;
    this.#ended = true;
    this.#d.widget.write(endedNoticeText);
    this.#d.onEnded();
  }

  // Typed or pasted input, in order. Nothing reaches a tab that has ended.
  type(data: string): void {
    if (this.#disposed || this.#ended || data === "") return;
    const { invoke, id, showError } = this.#d;
    this.#writes = this.#writes.then(() =>
      invoke("lumivar_term_write", { id, data }).then(
        (answer) => {
          if (typeof answer === "string" && answer !== "") showError(answer);
        },
        (error: unknown) => showError(errorText(error) || String(error)),
      ),
    );
  }

  // Settles once every input typed so far has been answered.
  typed(): Promise<void> {
    return this.#writes;
  }

  // ---- size

  setVisible(visible: boolean): void {
    this.#visible = visible;
    if (visible) this.hostResized();
  }

  hostResized(): void {
    this.#d.clearTimer(this.#refitTimer);
    this.#refitTimer = this.#d.setTimer(() => this.#refit(), refitDelayMs);
  }

  #refit(): void {
    this.#refitTimer = undefined;
    if (this.#disposed || !this.#visible) return;
    const size = this.#d.widget.fit();
    if (size === undefined || this.#view === undefined || this.#ended) return;
    if (this.#sent !== undefined && this.#sent.rows === size.rows && this.#sent.cols === size.cols) return;
    this.#sent = size;
    this.#d
      .invoke("lumivar_term_resize", { id: this.#d.id, rows: size.rows, cols: size.cols })
      .catch((error: unknown) => this.#d.log(`[Lumivar] resize of ${this.#d.id} failed`, error));
  }

  // ---- clipboard

  #key(event: KeyboardEvent): boolean {
    const action = clipboardKey(event, this.#d.platform, this.#d.widget.hasSelection());
    if (action === undefined) return true;
    event.preventDefault();
    void (action === "copy" ? this.copy() : this.paste());
    return false;
  }

  rightClick(): void {
    void (rightClickAction(this.#d.widget.hasSelection()) === "copy" ? this.copy() : this.paste());
  }

  // Copies the selection to the system clipboard and clears it.
  async copy(): Promise<void> {
    const { widget, invoke } = this.#d;
    const text = widget.selection();
    widget.clearSelection();
    if (text === "") return;
    try {
      await invoke("fs_clipboard_set_text", { text });
      invoke("release_home_after_copy").catch(() => {});
    } catch (error) {
      try {
        await this.#d.writeText(text);
      } catch {
        this.#d.showError(errorText(error) || String(error));
      }
    }
  }

  async paste(): Promise<void> {
    let text: unknown;
    try {
      text = await this.#d.invoke("fs_clipboard_text");
    } catch (error) {
      this.#d.showError(errorText(error) || String(error));
      return;
    }
    if (typeof text === "string" && text !== "" && !this.#disposed && !this.#ended) this.#d.widget.paste(text);
  }

  // ---- wheel

  // For a wheel listener on the view's host, in the capture phase: it runs before the
  // widget's own handling, which it replaces.
  wheel(event: WheelEvent): void {
    if (this.#passed.has(event)) return;
    const { widget } = this.#d;
    const action = wheelAction(event, widget.screen(), widget.size().rows);
    if (action.kind === "none") return;
    event.preventDefault();
    event.stopPropagation();
    if (action.kind === "scroll") {
      widget.scrollLines(action.lines);
      return;
    }
    const passed = new WheelEvent("wheel", {
      deltaY: action.deltaY,
      deltaMode: 0,
      clientX: event.clientX,
      clientY: event.clientY,
      screenX: event.screenX,
      screenY: event.screenY,
      ctrlKey: event.ctrlKey,
      shiftKey: event.shiftKey,
      altKey: event.altKey,
      metaKey: event.metaKey,
      bubbles: true,
      cancelable: true,
    });
    this.#passed.add(passed);
    event.target?.dispatchEvent(passed);
  }

  scrollToEnd(): void {
    this.#d.widget.scrollToBottom();
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    this.#d.clearTimer(this.#refitTimer);
    this.#held.length = 0;
    this.#detach();
  }

  #detach(): void {
    const view = this.#view;
    if (view === undefined) return;
    this.#d
      .invoke("lumivar_term_detach", { id: this.#d.id, view })
      .catch((error: unknown) => this.#d.log(`[Lumivar] detach of ${this.#d.id} failed`, error));
  }
}

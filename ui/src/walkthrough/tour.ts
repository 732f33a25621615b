// One running tour: which step is shown, moving on (Next, a step's page event, a jump),
// skipping, and ending. The progress keys are written when a tour ends as completed; the
// hub tour that hands over to the assist bar stops without completing. Framework-free: the
// view subscribes to changes and supplies the side effects. Single-threaded (the page's).
import { completedKey, phaseKey } from "../settings/walkthrough-replay";
import type { Phase, TourStep } from "./steps";

export { completedKey, phaseKey };
export const skipEvent = "onboarding:skip";
export const doneEvent = "onboarding:done";

export interface ProgressStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export const tourCompleted = (store: ProgressStore) => store.get(completedKey) === "true";

export function markCompleted(store: ProgressStore): void {
  store.set(completedKey, "true");
  store.set(phaseKey, "done");
}

export interface TourDeps {
  phase: Phase;
  steps: readonly TourStep[];
  store: ProgressStore;
  // Emits an application event to every window.
  emit(event: string): void;
  // Sets or clears what the page shows while a tour runs (the tour-active flag).
  setActive(active: boolean): void;
  // "Next" on the last step: the hub hands over to the assist bar, the assist bar finishes.
  finish(tour: Tour): void;
}

export interface TourState {
  running: boolean;
  index: number;
}

export class Tour {
  readonly #d: TourDeps;
  #state: TourState = { running: false, index: 0 };
  readonly #listeners = new Set<() => void>();

  constructor(deps: TourDeps) {
    this.#d = deps;
  }

  get phase(): Phase {
    return this.#d.phase;
  }

  get steps(): readonly TourStep[] {
    return this.#d.steps;
  }

  state(): TourState {
    return this.#state;
  }

  step(): TourStep | undefined {
    return this.#state.running ? this.#d.steps[this.#state.index] : undefined;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  // Starts at the first step; a start while running is ignored.
  start(): void {
    if (this.#state.running) return;
    this.#d.setActive(true);
    this.#set({ running: true, index: 0 });
  }

  isLast(): boolean {
    return this.#state.index === this.#d.steps.length - 1;
  }

  nextLabel(): string {
    return this.step()?.primaryLabel ?? (this.isLast() ? "Finish" : "Next");
  }

  // A step that moves on its event hides Next unless it keeps it.
  showsNext(): boolean {
    const step = this.step();
    return step !== undefined && (step.advanceOnEvent === undefined || step.showNextWithEvent === true);
  }

  next(): void {
    const step = this.step();
    if (step === undefined) return;
    const jump = step.nextStepId === undefined ? -1 : this.#d.steps.findIndex((s) => s.id === step.nextStepId);
    if (jump >= 0) this.#set({ running: true, index: jump });
    else if (this.isLast()) this.#d.finish(this);
    else this.#set({ running: true, index: this.#state.index + 1 });
  }

  // A page event: the step waiting for it moves to the next one.
  pageEvent(name: string): void {
    const step = this.step();
    if (step?.advanceOnEvent !== name) return;
    if (this.isLast()) this.#d.finish(this);
    else this.#set({ running: true, index: this.#state.index + 1 });
  }

  // The user's skip: this tour ends as completed and every other tour hears it.
  skip(): void {
    if (!this.#state.running) return;
    this.end(true);
    this.#d.emit(skipEvent);
  }

  // Another tour was skipped or finished.
  heardEnd(): void {
    if (this.#state.running) this.end(true);
  }

  // The last step of the assist bar tour.
  complete(): void {
    this.end(true);
    this.#d.emit(doneEvent);
  }

  end(completed: boolean): void {
    if (completed) markCompleted(this.#d.store);
    if (!this.#state.running) return;
    this.#d.setActive(false);
    this.#set({ running: false, index: 0 });
  }

  #set(state: TourState): void {
    this.#state = state;
    for (const listener of [...this.#listeners]) listener();
  }
}

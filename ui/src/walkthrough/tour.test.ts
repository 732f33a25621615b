import { describe, expect, it } from "vitest";
import { hubSteps, barSteps, type Phase } from "./steps";
import { Tour } from "./tour";

function make(phase: Phase = "hub", stored: Record<string, string> = {}) {
  const store = new Map(Object.entries(stored));
  const emitted: string[] = [];
  const active: boolean[] = [];
  const finished: Tour[] = [];
  const tour = new Tour({
    phase,
    steps: phase === "hub" ? hubSteps : barSteps,
    store: { get: (k) => store.get(k) ?? null, set: (k, v) => void store.set(k, v) },
    emit: (e) => emitted.push(e),
    setActive: (a) => active.push(a),
    finish: (t) => finished.push(t),
  });
  const at = () => tour.step()?.id;
  const goTo = (id: string) => {
    while (at() !== id) tour.next();
  };
  return { tour, store, emitted, active, finished, at, goTo };
}

describe("a tour", () => {
  it("starts at its first step once, however often it is asked", () => {
    const t = make();
    t.tour.start();
    t.tour.next();
    t.tour.start();
    expect(t.at()).toBe("hub-modes");
    expect(t.active).toEqual([true]);
  });

  it("skipping at the first step writes both keys and tells the other tours", () => {
    const t = make();
    t.tour.start();
    t.tour.skip();
    expect(t.tour.step()).toBeUndefined();
    expect(Object.fromEntries(t.store)).toEqual({ onboarding_completed: "true", onboarding_phase: "done" });
    expect(t.emitted).toEqual(["onboarding:skip"]);
    expect(t.active).toEqual([true, false]);
  });

  it("moves on only on the event its step waits for", () => {
    const t = make();
    t.tour.start();
    t.goTo("hub-mode-create");
    t.tour.pageEvent("onboarding:mode-activated");
    expect(t.at()).toBe("hub-mode-create");
    t.tour.pageEvent("onboarding:mode-created");
    expect(t.at()).toBe("hub-mode-active");
    expect(t.tour.showsNext()).toBe(false);
    t.tour.pageEvent("onboarding:mode-activated");
    expect(t.at()).toBe("hub-launch");
  });

  it("Next on the save step jumps past Set as Active", () => {
    const t = make();
    t.tour.start();
    t.goTo("hub-mode-create");
    expect(t.tour.showsNext()).toBe(true);
    t.tour.next();
    expect(t.at()).toBe("hub-launch");
  });

  it.each([
    ["hub", "hub-launch", "Next"],
    ["hub", "hub-welcome", "Next"],
    ["assistbar", "bar-finale", "Finish"],
    ["assistbar", "bar-intro", "Next"],
  ] as const)("labels Next in the %s tour at %s as %s", (phase, id, label) => {
    const t = make(phase);
    t.tour.start();
    t.goTo(id);
    expect(t.tour.nextLabel()).toBe(label);
  });

  it("Next on the last step hands over to the phase's finish", () => {
    const t = make("assistbar");
    t.tour.start();
    t.goTo("bar-finale");
    t.tour.next();
    expect(t.finished).toEqual([t.tour]);
  });

  it("completing the assist bar tour marks it done and announces it", () => {
    const t = make("assistbar", { onboarding_phase: "assistbar" });
    t.tour.start();
    t.tour.complete();
    expect(t.store.get("onboarding_phase")).toBe("done");
    expect(t.store.get("onboarding_completed")).toBe("true");
    expect(t.emitted).toEqual(["onboarding:done"]);
  });

  it("stopping without completing leaves the keys alone", () => {
    const t = make("hub", { onboarding_phase: "hub" });
    t.tour.start();
    t.tour.end(false);
    expect(Object.fromEntries(t.store)).toEqual({ onboarding_phase: "hub" });
  });

  it("a running tour ends as completed when another one is skipped; an idle one ignores it", () => {
    const idle = make();
    idle.tour.heardEnd();
    expect(idle.store.size).toBe(0);
    const running = make();
    running.tour.start();
    running.tour.heardEnd();
    expect(running.tour.step()).toBeUndefined();
    expect(running.store.get("onboarding_completed")).toBe("true");
    expect(running.emitted).toEqual([]);
  });
});

import { describe, expect, it } from "vitest";
import { offeredActions, quickAction, quickActionState } from "./quick-actions";
import type { QueuedRequest, QuickActionId } from "./types";

let next = 0;
const run = (actionId?: QuickActionId): QueuedRequest => ({
  requestId: ++next,
  kind: actionId === undefined ? "typed" : "action",
  prompt: "p",
  displayText: "d",
  actionId,
  useScreen: false,
  clickTime: 0,
});

describe("the quick actions offered", () => {
  it("offers only Assist outside a meeting and all four in one", () => {
    expect(offeredActions(false).map((a) => a.id)).toEqual(["assist"]);
    expect(offeredActions(true).map((a) => a.buttonLabel)).toEqual([
      "Assist",
      "What should I say?",
      "Follow-up question",
      "Recap",
    ]);
  });
});

describe("a quick-action button's state", () => {
  const recap = quickAction("recap");

  it.each([
    ["nothing queued", undefined, [], "ready", 0],
    ["another action running", run("assist"), [], "ready", 0],
    ["running", run("recap"), [], "generating", 1],
    ["running with two more waiting", run("recap"), [run("recap"), run("recap")], "generating; 2 queued", 3],
    ["waiting behind a typed question", run(), [run("recap")], "queued", 1],
    ["waiting twice", run(), [run("recap"), run("recap")], "queued (2)", 2],
  ])("%s", (_name, active, pending, state, runs) => {
    const shown = quickActionState(recap, { active, pending, full: false });
    expect(shown).toMatchObject({ state, runs, disabled: false, tip: undefined, label: `Recap: ${state}` });
  });

  it("is disabled with the queue-full label while three requests are held", () => {
    const shown = quickActionState(quickAction("what-to-say"), { active: run(), pending: [run(), run()], full: true });
    expect(shown).toMatchObject({
      disabled: true,
      label: "What should I say? unavailable: AI request queue full",
      tip: "AI request queue full",
    });
  });
});

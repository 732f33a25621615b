import { describe, expect, it } from "vitest";
import { hubSteps, openPanel, type TourPage } from "./steps";

// A page that records what a preparation does, with time counted instead of waited.
function fakePage(options: { present?: string[]; heights?: number[] } = {}) {
  const log: string[] = [];
  let clock = 0;
  const heights = [...(options.heights ?? [600])];
  const page: TourPage = {
    dispatch: (event, detail) => log.push(detail === undefined ? event : `${event} ${JSON.stringify(detail)}`),
    wait: (ms) => {
      clock += ms;
      log.push(`wait ${ms}`);
      return Promise.resolve();
    },
    exists: (selector) => (options.present ?? []).includes(selector),
    scrollIntoView: (selector) => log.push(`scroll ${selector}`),
    windowHeight: () => (heights.length > 1 ? heights.shift()! : heights[0]!),
  };
  return { page, log, elapsed: () => clock };
}

const step = (id: string) => hubSteps.find((s) => s.id === id)!;

describe("step preparations", () => {
  it("the save step moves on at once when the mode is already saved", async () => {
    const p = fakePage({ present: ['[data-tour="mode-active"]'] });
    await step("hub-mode-create").beforeStep!(p.page);
    expect(p.log).toEqual(["onboarding:open-modes-manager", "wait 440", "onboarding:mode-created"]);
  });

  it("the save step otherwise opens the form and scrolls to Create Mode", async () => {
    const p = fakePage();
    await step("hub-mode-create").beforeStep!(p.page);
    expect(p.log).toEqual([
      "onboarding:open-modes-manager",
      "wait 440",
      "onboarding:open-new-mode",
      "wait 380",
      'scroll [data-tour="mode-create"]',
      "wait 360",
    ]);
  });

  it("the prompt step opens the form, then scrolls to its field", async () => {
    const p = fakePage();
    await step("hub-mode-prompt").beforeStep!(p.page);
    expect(p.log).toEqual([
      "onboarding:open-modes-manager",
      "wait 140",
      "onboarding:open-new-mode",
      "wait 380",
      "wait 120",
      'scroll [data-tour="mode-prompt"]',
      "wait 380",
    ]);
  });
});

describe("opening the assist panel", () => {
  it("asks once in a window that is already tall", async () => {
    const p = fakePage({ heights: [600] });
    await openPanel(p.page);
    expect(p.log).toEqual(['onboarding:set-panel {"open":true}']);
  });

  it("asks again every 120 ms while the window stays low, then settles", async () => {
    const p = fakePage({ heights: [100, 100, 100, 400] });
    await openPanel(p.page);
    expect(p.log.filter((l) => l.startsWith("onboarding:set-panel"))).toHaveLength(3);
    expect(p.elapsed()).toBe(2 * 120 + 180);
  });

  it("gives up after 16 more asks in a window that never grows", async () => {
    const p = fakePage({ heights: [100] });
    await openPanel(p.page);
    expect(p.log.filter((l) => l.startsWith("onboarding:set-panel"))).toHaveLength(17);
    expect(p.elapsed()).toBe(16 * 120 + 180);
  });
});

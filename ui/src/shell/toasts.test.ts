import { describe, expect, it } from "vitest";
import type { LocalToast, ToastHost } from "./toasts";
import { buildToastPayload, createToaster, summaryLookTries, toastEvent } from "./toasts";

function host(label: string | undefined, windows: () => string[], emitFails = false) {
  const sent: [string, string, unknown][] = [];
  const local: LocalToast[] = [];
  let slept = 0;
  const h: ToastHost = {
    label,
    invoke: () => Promise.resolve(null),
    emitTo: (target, event, payload) => {
      if (emitFails) return Promise.reject(new Error("gone"));
      sent.push([target, event, payload]);
      return Promise.resolve();
    },
    windowLabels: () => Promise.resolve(windows()),
    showLocal: (toast) => local.push(toast),
    dismissLocal: () => {},
    sleep: (ms) => {
      slept += ms;
      return Promise.resolve();
    },
  };
  return { h, sent, local, slept: () => slept };
}

describe("toast payloads", () => {
  it.each([
    [{}, { duration: 3000 }],
    [{ duration: 8000 }, { duration: 8000 }],
    [{ duration: Number.NaN }, { duration: 3000 }],
    [{ persistent: true }, { persistent: true }],
  ])("options %j travel with %j", (options, timing) => {
    const payload = buildToastPayload("T", "D", options);
    expect(payload).toEqual({ title: "T", description: "D", variant: "info", recordInBell: false, ...timing });
  });

  it("records errors in the bell and carries the buttons' events", () => {
    expect(
      buildToastPayload("T", "D", {
        variant: "error",
        id: "x",
        actionLabel: "Retry",
        forwardedActionEvent: "retry-now",
        cancelLabel: "Later",
        forwardedCancelEvent: "later",
      }),
    ).toEqual({
      title: "T",
      description: "D",
      variant: "error",
      recordInBell: true,
      id: "x",
      duration: 3000,
      actionLabel: "Retry",
      actionEvent: "retry-now",
      cancelLabel: "Later",
      cancelEvent: "later",
    });
  });
});

describe("toast forwarding", () => {
  it("forwards from main to the summary window", async () => {
    const { h, sent, local } = host("main", () => ["main", "summary"]);
    await createToaster(h).show("Copied", "");
    expect(sent).toEqual([["summary", toastEvent, expect.objectContaining({ title: "Copied", duration: 3000 })]]);
    expect(local).toEqual([]);
  });

  it("shows locally after looking 20 times, 50 ms apart, without a summary window", async () => {
    let looks = 0;
    const { h, sent, local, slept } = host("main", () => {
      looks++;
      return ["main"];
    });
    await createToaster(h).show("Copied", "");
    expect(looks).toBe(summaryLookTries);
    expect(slept()).toBe((summaryLookTries - 1) * 50);
    expect(sent).toEqual([]);
    expect(local).toEqual([expect.objectContaining({ title: "Copied", duration: 3000 })]);
  });

  it("never forwards the same failed options object twice", async () => {
    const { h, local } = host("main", () => ["summary"], true);
    const toaster = createToaster(h);
    const options = {};
    await toaster.show("A", "", options);
    await toaster.show("A", "", options);
    expect(local).toHaveLength(2);
  });

  it.each([["summary"], [undefined]])("shows locally in window %s", async (label) => {
    const { h, sent, local } = host(label, () => ["summary"]);
    await createToaster(h).show("Hi", "", { persistent: true });
    expect(sent).toEqual([]);
    expect(local).toEqual([expect.objectContaining({ duration: Infinity })]);
  });
});

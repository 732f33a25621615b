import { describe, expect, it } from "vitest";
import { isTabGone, sendErrorText } from "./send-errors";

describe("sendErrorText", () => {
  it.each([
    ["agent check failed: task 12 panicked", "Couldn't send. Try again."],
    ["write task failed: JoinError::Cancelled", "Couldn't send. Try again."],
    ["start task failed: oops", "Couldn't send. Try again."],
    ["Still sending to this terminal.", "Still sending to this terminal."],
    ["The agent didn't take the message. Send again.", "The agent didn't take the message. Send again."],
  ])("%j → %j", (raw, shown) => {
    expect(sendErrorText(raw)).toBe(shown);
  });

  it("knows a send to a tab that is gone", () => {
    expect(isTabGone("The agent's tab is not open.")).toBe(true);
    expect(isTabGone("No new lines since your last send.")).toBe(false);
  });
});

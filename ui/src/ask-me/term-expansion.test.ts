import { afterEach, describe, expect, it, vi } from "vitest";
import { chatAnswer, fakeDeps } from "./fake-deps";
import { expandTerms, parseTerms, wantsExpansion } from "./term-expansion";

afterEach(() => vi.useRealTimers());

describe("parseTerms", () => {
  it.each([
    ["a bare array", '["PROD-11", "prod 11"]', ["prod-11", "prod 11"]],
    ["the first array inside prose", 'Sure: ["Ana", "ANA"] and also ["later"]', ["ana"]],
    ["too short, too long and non-text items", `["a", "${"x".repeat(41)}", 7, null, " ok "]`, ["ok"]],
    [
      "more than eight terms",
      JSON.stringify("abcdefghij".split("").map((c) => c + c)),
      ["aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"],
    ],
    ["no array", "PROD-11, prod 11", []],
    ["a broken array", '["PROD-11", ', []],
  ])("reads %s", (_, reply, expected) => {
    expect(parseTerms(reply)).toEqual(expected);
  });
});

describe("wantsExpansion", () => {
  it.each([
    ["ticket 42", true],
    ["what did ana say", true],
    ["launch status", false],
    ["pricing", false],
  ])("%j → %s", (query, expected) => {
    expect(wantsExpansion(query)).toBe(expected);
  });
});

describe("expandTerms", () => {
  it("gives up after 1.5 s, cancelling the ask", async () => {
    vi.useFakeTimers();
    const fake = fakeDeps({
      chat_stream_response: () => new Promise(() => {}),
      cancel_chat_stream_response: () => null,
    });
    const terms = expandTerms(fake.deps, "ticket 42", new AbortController().signal);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(fake.argsOf("cancel_chat_stream_response")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(await terms).toEqual([]);
    expect(fake.argsOf("cancel_chat_stream_response")).toEqual([{ requestId: "id-1" }]);
  });

  it("yields nothing when the ask fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({ chat_stream_response: () => Promise.reject("provider down") });
    expect(await expandTerms(fake.deps, "ticket 42", new AbortController().signal)).toEqual([]);
    expect(console.warn).toHaveBeenCalled();
  });

  it("reads the terms of a timely reply", async () => {
    const fake = fakeDeps();
    fake.handle("chat_stream_response", chatAnswer(fake, '["TICKET-42"]'));
    expect(await expandTerms(fake.deps, "ticket 42", new AbortController().signal)).toEqual(["ticket-42"]);
  });
});

import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { Channel } from "./channel";

describe("Channel serialisation", () => {
  it("appears in arguments as {__channel: id}, wherever it is nested", () => {
    const channel = new Channel();
    expect(JSON.parse(JSON.stringify({ onEvent: channel, list: [channel] }))).toEqual({
      onEvent: { __channel: channel.id },
      list: [{ __channel: channel.id }],
    });
  });

  it("gives every channel its own id", () => {
    const ids = Array.from({ length: 5 }, () => new Channel().id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe("Channel.deliver", () => {
  it.each([
    { arrivals: [0, 1, 2], expected: ["m0", "m1", "m2"] },
    { arrivals: [2, 1, 0], expected: ["m0", "m1", "m2"] },
    { arrivals: [1, 0, 3, 2], expected: ["m0", "m1", "m2", "m3"] },
    { arrivals: [1, 2], expected: [] },
    { arrivals: [0, 2], expected: ["m0"] },
    { arrivals: [0, 0, 1], expected: ["m0", "m1"] },
    { arrivals: [1, 1, 0], expected: ["m0", "m1"] },
    { arrivals: [0, 1, 0, 1, 2], expected: ["m0", "m1", "m2"] },
  ])("delivers arrivals $arrivals in index order", ({ arrivals, expected }) => {
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    for (const index of arrivals) channel.deliver(index, `m${index}`);
    expect(got).toEqual(expected);
  });

  it("keeps a repeated index's first message", () => {
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    channel.deliver(1, "first");
    channel.deliver(1, "second");
    channel.deliver(0, "zero");
    expect(got).toEqual(["zero", "first"]);
  });

  it("delivers null and other falsy JSON values", () => {
    const got: unknown[] = [];
    const channel = new Channel((message) => got.push(message));
    [null, 0, "", false].forEach((value, index) => channel.deliver(index, value));
    expect(got).toEqual([null, 0, "", false]);
  });

  it("holds messages until onmessage is set, then hands them over in order", () => {
    const channel = new Channel<string>();
    channel.deliver(1, "b");
    channel.deliver(0, "a");
    const got: string[] = [];
    channel.onmessage = (message) => got.push(message);
    expect(got).toEqual(["a", "b"]);
    channel.deliver(2, "c");
    expect(got).toEqual(["a", "b", "c"]);
  });

  it("goes on after a handler throws, and reports the failure", () => {
    const report = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: string[] = [];
    const channel = new Channel<string>((message) => {
      got.push(message);
      if (message === "a") throw new Error("handler broke");
    });
    channel.deliver(1, "b");
    channel.deliver(0, "a");
    expect(got).toEqual(["a", "b"]);
    expect(report).toHaveBeenCalledTimes(1);
  });

  it("hands any arrival order of a stream over in index order", () => {
    fc.assert(
      fc.property(
        fc
          .array(fc.jsonValue(), { maxLength: 40 })
          .chain((messages) =>
            fc.tuple(fc.constant(messages), fc.shuffledSubarray([...messages.keys()], { minLength: messages.length })),
          ),
        ([messages, order]) => {
          const got: unknown[] = [];
          const channel = new Channel((message) => got.push(message));
          for (const index of order) channel.deliver(index, messages[index]);
          expect(got).toEqual(messages);
        },
      ),
    );
  });
});

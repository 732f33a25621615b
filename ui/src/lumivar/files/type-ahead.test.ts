import { describe, expect, it } from "vitest";
import { firstMatch, TypeAhead } from "./type-ahead";

const names = ["apple", "Banana", "abacus", "abc", "bob"].map((name) => ({ name }));

describe("type-ahead", () => {
  it("joins letters typed quickly and starts over after a pause", () => {
    let now = 0;
    const typing = new TypeAhead(() => now);
    expect(typing.type("a")).toBe("a");
    now = 300;
    expect(firstMatch(names, typing.type("b"))?.name).toBe("abacus");
    now = 1300;
    expect(firstMatch(names, typing.type("b"))?.name).toBe("Banana");
    now = 2100;
    expect(typing.type("o")).toBe("bo");
    now = 2901;
    expect(typing.type("x")).toBe("x");
  });

  it("finds nothing for an unknown prefix", () => {
    expect(firstMatch(names, "zz")).toBeUndefined();
  });
});

import { describe, expect, it } from "vitest";
import { avatarLetter, displayNameOf, nameChanged, splitName } from "./profile-form";

describe("the profile's name in the form", () => {
  it.each([
    ["Ada  Byron King", { first: "Ada", last: "Byron King" }],
    ["  Ada\tLovelace  ", { first: "Ada", last: "Lovelace" }],
    ["Ada", { first: "Ada", last: "" }],
    ["Ada   van   der Berg", { first: "Ada", last: "van der Berg" }],
    ["", { first: "", last: "" }],
    ["   ", { first: "", last: "" }],
    [undefined, { first: "", last: "" }],
  ])("splits %j at the first run of white space", (name, fields) => {
    expect(splitName(name)).toEqual(fields);
  });

  it("counts only trimmed differences as changes", () => {
    const profile = splitName("Ada  Byron King");
    expect(nameChanged(profile, profile)).toBe(false);
    expect(nameChanged({ first: " Ada ", last: "Byron King  " }, profile)).toBe(false);
    expect(nameChanged({ first: "Ada", last: "Byron  King" }, profile)).toBe(true);
    expect(nameChanged({ first: "", last: "Byron King" }, profile)).toBe(true);
  });

  it.each([
    [{ first: " Ada ", last: " Lovelace " }, "Ada Lovelace"],
    [{ first: "", last: "Lovelace" }, "Lovelace"],
    [{ first: "Ada", last: "  " }, "Ada"],
    [{ first: " ", last: "" }, ""],
  ])("saves %j as %j", (form, name) => {
    expect(displayNameOf(form)).toBe(name);
  });

  it.each([
    ["ada lovelace", "ada@example.com", "A"],
    ["  émile", "", "É"],
    ["", "zoe@example.com", "Z"],
    ["   ", undefined, ""],
    [undefined, undefined, ""],
  ])("stands in for a missing picture of %j <%s> with %j", (name, email, letter) => {
    expect(avatarLetter(name, email)).toBe(letter);
  });
});

import { describe, expect, it } from "vitest";
import { shownTitle } from "./titles";

describe("shownTitle", () => {
  it.each([
    ["Release notes", "https://www.example.com/notes", "Release notes"],
    ["  Padded  ", "https://example.com/", "Padded"],
    ["", "https://www.example.com/notes", "example.com"],
    ["   ", "https://WWW.Example.com/", "example.com"],
    ["", "https://docs.example.org:8443/a?b=c", "docs.example.org"],
    // Only a leading label is dropped.
    ["", "https://shop.www.example.com/", "shop.www.example.com"],
    ["", "https://wwwexample.com/", "wwwexample.com"],
    ["", "about:blank", "New tab"],
    ["", "", "New tab"],
    ["", "not an address", "New tab"],
  ])("title %j at %j shows %j", (title, url, shown) => {
    expect(shownTitle({ title, url })).toBe(shown);
  });
});

import { describe, expect, it } from "vitest";
import type { SavedPages } from "./meeting-pages";
import { dropPages, pagesOf, readPages, savedUrls, savePages, writePages } from "./meeting-pages";

const web = (n: number) => `https://site${n}.example/`;

describe("savedUrls", () => {
  it("keeps the first ten web addresses of twelve pages, skipping other schemes", () => {
    const urls = [
      web(1),
      "about:blank",
      "http://plain.example/",
      "data:text/html,hi",
      "file:///etc/passwd",
      ...Array.from({ length: 10 }, (_, i) => web(i + 2)),
    ];
    expect(savedUrls(urls)).toEqual([
      "https://site1.example/",
      "http://plain.example/",
      ...[2, 3, 4, 5, 6, 7, 8, 9].map(web),
    ]);
  });

  it.each(["", "not a url", "javascript:alert(1)", "ftp://files.example/", "blob:https://a.example/x"])(
    "does not keep %j",
    (url) => {
      expect(savedUrls([url])).toEqual([]);
    },
  );
});

describe("readPages", () => {
  it.each([null, "", "{not json", "[]", "null", "42", '"text"'])("reads %j as nothing saved", (text) => {
    expect(readPages(text)).toEqual([]);
  });

  it("reads entries most recent first, whatever the key order, and skips unreadable ones", () => {
    const text = JSON.stringify({
      "123": { urls: [web(1)], at: 100 },
      old: { urls: [web(2)], at: 50 },
      fresh: { urls: [web(3)], at: 300 },
      broken: { urls: "nope", at: 400 },
      none: { urls: ["file:///x"], at: 500 },
      nothing: null,
      undated: { urls: [web(4)] },
    });
    expect(readPages(text)).toEqual([
      { id: "fresh", urls: [web(3)], at: 300 },
      { id: "123", urls: [web(1)], at: 100 },
      { id: "old", urls: [web(2)], at: 50 },
      { id: "undated", urls: [web(4)], at: 0 },
    ]);
  });

  it("reads back what it wrote", () => {
    const entries: SavedPages[] = [
      { id: "b", urls: [web(1), web(2)], at: 20 },
      { id: "a", urls: [web(3)], at: 10 },
    ];
    expect(readPages(writePages(entries))).toEqual(entries);
  });
});

describe("savePages", () => {
  const entries = (count: number): SavedPages[] =>
    Array.from({ length: count }, (_, i) => ({ id: `m${count - i}`, urls: [web(i)], at: count - i }));

  it("puts the meeting's pages first", () => {
    const next = savePages(entries(2), "new", [web(7), "about:blank"], 99);
    expect(next[0]).toEqual({ id: "new", urls: [web(7)], at: 99 });
    expect(next.map((e) => e.id)).toEqual(["new", "m2", "m1"]);
  });

  it("replaces the meeting's earlier entry", () => {
    const next = savePages(entries(3), "m1", [web(9)], 99);
    expect(next.map((e) => e.id)).toEqual(["m1", "m3", "m2"]);
    expect(pagesOf(next, "m1")).toEqual([web(9)]);
  });

  it("removes the meeting's entry when it ended without web pages", () => {
    expect(savePages(entries(3), "m2", ["about:blank"], 99).map((e) => e.id)).toEqual(["m3", "m1"]);
    expect(savePages(entries(3), "m2", [], 99).map((e) => e.id)).toEqual(["m3", "m1"]);
  });

  it("drops the oldest meeting when the twenty-first is saved", () => {
    const next = savePages(entries(20), "m21", [web(1)], 21);
    expect(next).toHaveLength(20);
    expect(next[0]?.id).toBe("m21");
    expect(next.some((e) => e.id === "m1")).toBe(false);
    expect(next.some((e) => e.id === "m2")).toBe(true);
  });
});

describe("pagesOf and dropPages", () => {
  it("finds a meeting's pages and drops its entry alone", () => {
    const saved: SavedPages[] = [
      { id: "a", urls: [web(1)], at: 2 },
      { id: "b", urls: [web(2)], at: 1 },
    ];
    expect(pagesOf(saved, "b")).toEqual([web(2)]);
    expect(pagesOf(saved, "x")).toEqual([]);
    expect(dropPages(saved, "a")).toEqual([{ id: "b", urls: [web(2)], at: 1 }]);
  });
});

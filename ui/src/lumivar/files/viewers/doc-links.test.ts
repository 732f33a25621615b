import { describe, expect, it, vi } from "vitest";
import { fixLinks } from "./doc-links";

describe("fixLinks", () => {
  it("scrolls to anchors, opens web and mail links outside and disarms the rest", () => {
    const root = document.createElement("div");
    root.innerHTML =
      '<a href="#part2">to part 2</a><a href="https://example.org/x">web</a><a href="mailto:a@b.c">mail</a>' +
      '<a href="file:///etc/passwd">file</a><a href="javascript:alert(1)">script</a><p id="part2">Part 2</p>';
    const scroll = vi.fn();
    (root.querySelector("#part2") as HTMLElement).scrollIntoView = scroll;
    const openUrl = vi.fn();
    fixLinks(root, openUrl);
    const links = Array.from(root.querySelectorAll("a"));
    links.forEach((link) => link.click());
    expect(scroll).toHaveBeenCalledOnce();
    expect(openUrl.mock.calls).toEqual([["https://example.org/x"], ["mailto:a@b.c"]]);
    expect(links.slice(3).map((link) => link.hasAttribute("href"))).toEqual([false, false]);
  });
});

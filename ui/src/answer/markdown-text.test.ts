import { describe, expect, it } from "vitest";
import {
  dropDuplicateFences,
  isAllowedImageUrl,
  isOpenableLink,
  rewriteMath,
  tagSpeakableFences,
} from "./markdown-text";

describe("dropDuplicateFences", () => {
  it.each([
    [
      "bare opener before a labelled one, closed twice",
      "Here:\n```\n```python\nx\n```\n```",
      "Here:\n```python\nx\n```",
    ],
    ["bare opener before a labelled one, closed once", "```\n```js\nx\n```", "```js\nx\n```"],
    ["bare block then a labelled block", "```\ncode\n```\n```js\ny\n```", "```\ncode\n```\n```js\ny\n```"],
    ["an empty bare block", "```\n```", "```\n```"],
    ["a closing fence followed by an opener", "```js\nx\n```\n```py\ny\n```", "```js\nx\n```\n```py\ny\n```"],
    ["an unpaired bare opener when nothing was dropped", "a\n```", "a\n```"],
  ])("%s", (_, input, expected) => {
    expect(dropDuplicateFences(input)).toBe(expected);
  });
});

describe("rewriteMath", () => {
  it.each([
    ["inline math", "Area \\(\\pi r^2\\) here", "Area $\\pi r^2$ here"],
    ["display math over lines", "\\[\nx^2\n\\]", "$$\nx^2\n$$"],
    ["display math on one line", "so \\[a+b\\] holds", "so $$a+b$$ holds"],
    ["display math alone on its line", "Then:\n\\[a+b\\]\nso", "Then:\n$$\na+b\n$$\nso"],
    ["inline code stays", "`\\(x\\)`", "`\\(x\\)`"],
    ["fenced code stays", "```tex\n\\[x\\]\n```", "```tex\n\\[x\\]\n```"],
  ])("%s", (_, input, expected) => {
    expect(rewriteMath(input)).toBe(expected);
  });
});

describe("tagSpeakableFences", () => {
  it.each([
    [
      "first bare fence after a say line, later ones plain",
      "Context.\nSay:\n```\nHello\n```\nThen add:\n```\nMore\n```",
      "Context.\nSay:\n```bv-speakable\nHello\n```\nThen add:\n```bv-plain-text\nMore\n```",
    ],
    ["a fence that opens the answer", "```\nHello\n```", "```bv-speakable\nHello\n```"],
    [
      "a bare fence before any say line",
      "Intro\n```\nplain\n```\nYou can say:\n```\nHi\n```",
      "Intro\n```bv-plain-text\nplain\n```\nYou can say:\n```bv-speakable\nHi\n```",
    ],
    ["a bold lead-in", "**Say this:**\n\n```\nHi\n```", "**Say this:**\n\n```bv-speakable\nHi\n```"],
    [
      "labelled fences are code",
      "Say:\n```python\nx\n```\n```\ny\n```",
      "Say:\n```python\nx\n```\n```bv-speakable\ny\n```",
    ],
    [
      "a say line inside code does not count",
      "Look\n```text\nSay:\n```\n```\nx\n```",
      "Look\n```text\nSay:\n```\n```bv-plain-text\nx\n```",
    ],
    ["a word ending in say is no lead-in", "Essay:\n```\nx\n```", "Essay:\n```bv-plain-text\nx\n```"],
  ])("%s", (_, input, expected) => {
    expect(tagSpeakableFences(input)).toBe(expected);
  });
});

describe("address rules", () => {
  it.each([
    ["data:image/png;base64,AAAA", true],
    ["blob:brisvale-app://localhost/1234", true],
    ["asset://localhost/img.png", true],
    ["brisvale-app://localhost/logo.png", true],
    ["https://example.com/a.png", false],
    ["data:text/html;base64,AAAA", false],
    ["javascript:alert(1)", false],
  ])("image %s allowed: %s", (url, allowed) => {
    expect(isAllowedImageUrl(url)).toBe(allowed);
  });

  it.each([
    ["https://example.com", true],
    ["http://example.com", true],
    ["mailto:a@example.com", true],
    ["javascript:alert(1)", false],
    ["/summary", false],
    [undefined, false],
  ])("link %s opens in the browser: %s", (url, openable) => {
    expect(isOpenableLink(url)).toBe(openable);
  });
});

import { describe, expect, it } from "vitest";
import { cleanAnswer } from "./clean-answer";

describe("cleanAnswer", () => {
  it.each([
    // Leading relevance labels
    ["label line and blank lines after it", "in_domain\n\nHello there", "Hello there"],
    ["bold label with a relevance prefix", "**Relevance: off-domain**\nHi", "Hi"],
    ["heading label in brackets", "# [About Me]\nHi", "Hi"],
    ["quoted label in backticks", "> `silent`\nHi", "Hi"],
    ["relevant: prefix without a space", "relevant:in user domain\nText", "Text"],
    ["blank lines before the label", "\n\nobserver_only\nAnswer", "Answer"],
    ["a sentence that begins like a label", "In domain terms we agree\nMore", "In domain terms we agree\nMore"],
    ["a label later in the text stays", "Hello\nin_domain\nBye", "Hello\nin_domain\nBye"],
    // A first line still arriving
    ["first four letters of a label", "in_d", ""],
    ["a whole label without its line end", "in_domain", ""],
    ["a partial prefixed label", "Relevance: ou", ""],
    ["a first line that cannot become a label", "Hello", "Hello"],
    // Hidden reasoning
    ["think block before the answer", "<think>plan it</think>\n\nAnswer", "Answer"],
    ["unclosed think block after the answer", "Answer\n<thinking>still going", "Answer"],
    ["reasoning block with attributes", '<reasoning effort="high">x</reasoning>Hi', "Hi"],
    ["block around code is removed with its code", "<analysis>\n```\nx\n```\n</analysis>Hi", "Hi"],
    ["think tag inside inline code stays", "Use `<think>` here", "Use `<think>` here"],
    ["think tag inside a fence stays", "```xml\n<think>a</think>\n```", "```xml\n<think>a</think>\n```"],
    // Stray tags
    ["answer wrapper tags", "<answer>Hi</answer>", "Hi"],
    ["context tags with attributes", '<meeting_context id="1">Note</meeting_context>', "Note"],
    ["a tag of another name stays", "<final_answer>Hi", "<final_answer>Hi"],
    ["incomplete hidden tag at the end", "Hello <thi", "Hello"],
    ["incomplete closing tag at the end", "Hello </ans", "Hello"],
    ["incomplete tag with attributes at the end", 'Hello <source id="', "Hello"],
    ["a comparison is not a tag", "a <b", "a <b"],
    // Relevance markers
    ["bracketed marker", "[REL: in_domain] Hello", "Hello"],
    ["marker after a stray [RE", "Hi [RE[REL:about_me]there", "Hi there"],
    ["marker in inline code stays", "`[REL: x]`", "`[REL: x]`"],
    ["bracket text that is no marker", "[RELEASE: 2]", "[RELEASE: 2]"],
    // Lead-ins
    ["ellipsis after a lead-in", "Tip\nSay: ...I agree", "Tip\nSay: I agree"],
    ["ellipsis after a lead-in and a fence", "Tip\nSay:\n```\n…we can ship\n```", "Tip\nSay:\n```\nwe can ship\n```"],
    ["one-line fence after a lead-in", "Tip\nSay: ```Sounds good```", "Tip\nSay:\n\nSounds good"],
    ["answer opening with a lead-in and a fence", "Say:\n```\nHello\n```", "```\nHello\n```"],
    ["answer opening with a lead-in and inline code", "You can say: `Thanks all`", "Thanks all"],
    ["bold lead-in at the start", "**Say this:** Hello", "Hello"],
    ["lead-in and one-line fence at the start", "Say: ```Sure, Friday works```", "Sure, Friday works"],
    ["a lead-in alone so far", "Say:", ""],
    // Emoji
    ["emoji in prose", "Great 🎉 work ✅", "Great  work"],
    ["flag letters and variation selector", "Go 🇺🇸 ☀️", "Go"],
    ["emoji in a fence stay", "```\n🎉\n```", "```\n🎉\n```"],
    // Dashes
    ["dash between digits", "pages 10–20", "pages 10-20"],
    ["dash between words", "fast — and cheap", "fast, and cheap"],
    ["dash in inline code stays", "`a—b`", "`a—b`"],
    // Headings and fences
    ["bold why-this-works line", "**Why this works:**\nBecause", "### Why this works\nBecause"],
    ["plain why-this-works line", "Why this works:\nBecause", "### Why this works\nBecause"],
    ["open fence is closed", "```python\nprint(1)", "```python\nprint(1)\n```"],
    ["closed fence is kept", "```js\nx\n```", "```js\nx\n```"],
    ["windows line ends", "a\r\nb\rc", "a\nb\nc"],
  ])("%s", (_, input, expected) => {
    expect(cleanAnswer(input)).toBe(expected);
  });

  it("gives the same result when run twice", () => {
    const raw = "in_domain\n\n<think>x</think>Say: ```Hi — there 🎉```\n**Why this works:**\n```js\nx";
    const once = cleanAnswer(raw);
    expect(cleanAnswer(once)).toBe(once);
  });
});

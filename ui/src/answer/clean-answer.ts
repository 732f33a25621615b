// The clean-up every streamed answer passes before it is shown. It runs on the whole text
// at every repaint, so it must be cheap and must give a stable result for a text that is
// still growing (a half-arrived label or tag is hidden rather than flashed).
import { codeMark, mapProse, maskCode, removeOutsideCode } from "./code-spans";
import { dropRelevanceLabel } from "./relevance-label";

const reasoningNames = ["think", "thinking", "analysis", "reasoning", "scratchpad", "chain_of_thought"];
const strayNames = [
  ...reasoningNames,
  "answer",
  "assistant",
  "final",
  "response",
  "output",
  "transcript",
  "source",
  "sources",
  "meeting_context",
  "current_focus",
  "relevant_context",
  "context",
  "evidence",
  "system",
  "developer",
  "user",
];

// A tag's attributes: up to 200 characters, never crossing into code.
const attributes = `(?:\\s[^<>${codeMark}]{0,200})?`;

const relevanceMarker = new RegExp(`(?:\\[RE)?\\[REL:[^\\]\\n${codeMark}]{1,64}\\][ \\t]*`, "g");
const reasoningOpen = new RegExp(`<(${reasoningNames.join("|")})${attributes}>`, "i");
const strayTag = new RegExp(`</?(?:${strayNames.join("|")})${attributes}\\s*/?>`, "gi");
const nameAtEnd = /<\/?([a-z_]*)$/i;
const tagWithAttributesAtEnd = new RegExp(`</?(?:${strayNames.join("|")})\\s[^<>${codeMark}]{0,200}$`, "i");

// "Say:", "Say this:" or "You can say:", perhaps in bold.
const bold = "(?:\\*\\*|__)?";
const leadIn = `${bold}(?:you can say|say this|say)${bold}:${bold}`;
const ellipsisAfterLeadIn = new RegExp(
  `^([ \\t]*${leadIn}[ \\t]*(?:\\n[ \\t]*)*(?:\`{3,}[^\\n\`]*\\n?[ \\t]*)?)(?:\\.\\.\\.|…)[ \\t]*`,
  "gim",
);
const oneLineFenceAfterLeadIn = new RegExp(
  `^([ \\t]*${leadIn})[ \\t]*\`{3,}[ \\t]*([^\`\\n]+?)[ \\t]*\`{3,}[ \\t]*$`,
  "gim",
);
const leadInAtStart = new RegExp(`^\\s*${leadIn}[ \\t]*`, "i");
const singleInlineCode = /^(`+)([^`\n]+)\1$/;

const emoji = /[\u{1F300}-\u{1FAFF}\u{1F1E6}-\u{1F1FF}\u{2600}-\u{27BF}]|\u{FE0F}/gu;
const whyThisWorks = /^[ \t]*(?:why this works:|(?:\*\*|__)why this works(?::(?:\*\*|__)|(?:\*\*|__):))[ \t]*$/gim;

// Hidden reasoning with its content; an unclosed block runs to the end of the text.
function removeReasoning(text: string): string {
  for (;;) {
    const masked = maskCode(text);
    const open = reasoningOpen.exec(masked);
    if (open === null) return text;
    const after = open.index + open[0].length;
    const close = new RegExp(`</${open[1]}\\s*>`, "i").exec(masked.slice(after));
    const end = close === null ? text.length : after + close.index + close[0].length;
    text = text.slice(0, open.index) + text.slice(end);
  }
}

// A tag still arriving at the very end that may become one of the hidden ones.
function removeIncompleteTag(text: string): string {
  const masked = maskCode(text);
  const partial = nameAtEnd.exec(masked);
  if (partial !== null) {
    const name = partial[1]!.toLowerCase();
    if (strayNames.some((n) => n.startsWith(name))) return text.slice(0, partial.index);
  }
  const withAttributes = tagWithAttributesAtEnd.exec(masked);
  return withAttributes === null ? text : text.slice(0, withAttributes.index);
}

// An answer that opens with the lead-in shows what follows it; a lone inline code span is
// shown as its text.
function dropLeadingLeadIn(text: string): string {
  const m = leadInAtStart.exec(text);
  if (m === null) return text;
  const rest = text.slice(m[0].length).replace(/^\s+/, "");
  const code = singleInlineCode.exec(rest.trimEnd());
  return code === null ? rest : code[2]!.trim();
}

function fixDashes(prose: string): string {
  return prose.replace(/(\d)[–—](?=\d)/g, "$1-").replace(/[ \t]*[–—][ \t]*/g, ", ");
}

// An odd number of ``` runs means a block is still open: close it on a new line.
function closeOpenFence(text: string): string {
  const runs = text.match(/`{3,}/g)?.length ?? 0;
  if (runs % 2 === 0) return text;
  return `${text}${text.endsWith("\n") || text === "" ? "" : "\n"}\`\`\``;
}

export function cleanAnswer(raw: string): string {
  const unlabelled = dropRelevanceLabel(raw.replace(/\r\n?/g, "\n"));
  if (unlabelled === null) return "";
  let text = removeOutsideCode(unlabelled, relevanceMarker);
  text = removeReasoning(text);
  text = removeOutsideCode(text, strayTag);
  text = removeIncompleteTag(text);
  text = text.replace(ellipsisAfterLeadIn, "$1");
  text = text.replace(oneLineFenceAfterLeadIn, "$1\n\n$2");
  text = dropLeadingLeadIn(text);
  text = mapProse(text, (prose) => prose.replace(emoji, ""), false);
  text = mapProse(text, fixDashes);
  text = text.replace(whyThisWorks, "### Why this works");
  return closeOpenFence(text.replace(/^\s*\n/, "").trimEnd());
}

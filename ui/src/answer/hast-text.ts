// Reading rendered code blocks: the text of a syntax tree node and the language its
// "language-…" class names.
import type { Element, ElementContent } from "hast";

export function nodeText(node: Element | ElementContent): string {
  if (node.type === "text") return node.value;
  if (node.type !== "element") return "";
  return node.children.map(nodeText).join("");
}

export function codeLanguage(code: Element): string | undefined {
  const classes = code.properties.className;
  if (!Array.isArray(classes)) return undefined;
  for (const name of classes) {
    if (typeof name === "string" && name.startsWith("language-")) return name.slice("language-".length);
  }
  return undefined;
}

// The <code> element of a <pre> block.
export function blockCode(pre: Element | undefined): Element | undefined {
  return pre?.children.find((child): child is Element => child.type === "element" && child.tagName === "code");
}

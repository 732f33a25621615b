// A meeting summary (Markdown) split for display: the overview, the sections under their
// headings with their list items and other text, and the action items gathered from the
// sections about next steps, action items, follow-ups or to-dos.

export interface SummarySection {
  index: number;
  heading: string;
  // Anchor id: "summary-sec-" + index, then "-" + a slug of the heading when it has one.
  id: string;
  // List items, without their bullet or check box.
  items: string[];
  // The section's other lines, trimmed and joined by "\n".
  body: string;
  // The section's lines as written, for rendering.
  markdown: string;
  // True for a next-steps / action-items / follow-ups / to-dos section.
  isActionSection: boolean;
}

export interface ActionItem {
  section: number;
  text: string;
}

export interface ParsedSummary {
  overview: string;
  // The section shown as the overview when there is no text before the first heading.
  overviewSection: number | undefined;
  actionItems: ActionItem[];
  sections: SummarySection[];
}

const headingLine = /^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$/;
const fenceLine = /^\s{0,3}(```|~~~)/;
const listLine = /^\s*(?:[-*+]|\d{1,9}[.)])\s+(.*)$/;
const checkBox = /^\[[ xX]\]\s+/;
const actionHeading = /\b(?:next[\s-]*steps?|action[\s-]*items?|follow[\s-]*ups?|to[\s-]*dos?)\b/i;
const noActionItem = /^no\s+(?:(?:specific\s+)?next\s+steps?|action\s+items?)\b/i;

// Emphasis and code markers, which do not count when a heading or an item is read.
export const plainText = (text: string): string => text.replace(/[*_`]/g, "").trim();

export function sectionId(index: number, heading: string): string {
  const slug = plainText(heading)
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  return slug === "" ? `summary-sec-${index}` : `summary-sec-${index}-${slug}`;
}

export const isActionHeading = (heading: string): boolean => actionHeading.test(plainText(heading));

// "No action items", "No next steps", "No specific next steps mentioned." and the like.
export const isNoActionItem = (item: string): boolean => noActionItem.test(plainText(item));

interface RawSection {
  heading: string;
  lines: string[];
}

function splitSections(markdown: string): { preamble: string[]; sections: RawSection[] } {
  const preamble: string[] = [];
  const sections: RawSection[] = [];
  let inFence = false;
  for (const line of markdown.replace(/\r\n?/g, "\n").split("\n")) {
    if (fenceLine.test(line)) inFence = !inFence;
    const heading = inFence ? null : headingLine.exec(line);
    if (heading !== null) {
      sections.push({ heading: heading[2] ?? "", lines: [] });
      continue;
    }
    const current = sections[sections.length - 1];
    (current === undefined ? preamble : current.lines).push(line);
  }
  return { preamble, sections };
}

function readSection(raw: RawSection, index: number): SummarySection {
  const items: string[] = [];
  const body: string[] = [];
  let inFence = false;
  for (const line of raw.lines) {
    if (fenceLine.test(line)) inFence = !inFence;
    const item = inFence ? null : listLine.exec(line);
    if (item !== null) {
      const text = (item[1] ?? "").replace(checkBox, "").trim();
      if (text !== "") items.push(text);
    } else if (line.trim() !== "") {
      body.push(line.trim());
    }
  }
  return {
    index,
    heading: plainText(raw.heading),
    id: sectionId(index, raw.heading),
    items,
    body: body.join("\n"),
    markdown: raw.lines.join("\n").trim(),
    isActionSection: isActionHeading(raw.heading),
  };
}

export function parseSummary(markdown: string): ParsedSummary {
  const { preamble, sections: raw } = splitSections(markdown);
  const sections = raw.map(readSection);
  const before = preamble.join("\n").trim();
  let overview = before;
  let overviewSection: number | undefined;
  if (before === "") {
    const first = sections.find((s) => s.body !== "" && s.items.length === 0);
    if (first !== undefined) {
      overview = first.markdown;
      overviewSection = first.index;
    }
  }
  const actionItems = sections
    .filter((s) => s.isActionSection)
    .flatMap((s) => s.items.filter((item) => !isNoActionItem(item)).map((text) => ({ section: s.index, text })));
  return { overview, overviewSection, actionItems, sections };
}

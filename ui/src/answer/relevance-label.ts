// The relevance label some models put on the first line of an answer ("in_domain",
// "**Relevance: off domain**" ...). It is for the back end, never for the user.

const labels = [
  "about me",
  "direct to user",
  "about user work",
  "in user domain",
  "observer only",
  "in domain",
  "off domain",
  "out domain",
  "out of domain",
  "silent",
];

// Every accepted spelling, normalised as by `normalise` below.
const forms: readonly string[] = labels.flatMap((label) => [label, `relevance: ${label}`, `relevant: ${label}`]);

// A line reduced to what matters for the comparison: no leading "#" or ">", no backticks
// or asterisks, no surrounding brackets, lower case, words joined by single spaces.
function normalise(line: string): string {
  let s = line
    .trim()
    .replace(/^(?:#+|>)\s*/, "")
    .replace(/[`*]/g, "")
    .trim();
  if (s.startsWith("[")) s = s.slice(1);
  if (s.endsWith("]")) s = s.slice(0, -1);
  return s
    .trim()
    .toLowerCase()
    .replace(/[\s_-]+/g, " ")
    .replace(/ ?: ?/g, ": ");
}

// The text without a leading label line and the blank lines after it. Null when the first
// line is still arriving (no line end yet) and could become a label: nothing of the answer
// is to be shown until it is clear.
export function dropRelevanceLabel(text: string): string | null {
  const lines = text.split("\n");
  const first = lines.findIndex((line) => line.trim() !== "");
  if (first === -1) return text;
  const candidate = normalise(lines[first]!);
  if (first === lines.length - 1) return forms.some((form) => form.startsWith(candidate)) ? null : text;
  if (!forms.includes(candidate)) return text;
  let rest = first + 1;
  while (rest < lines.length && lines[rest]!.trim() === "") rest++;
  return lines.slice(rest).join("\n");
}

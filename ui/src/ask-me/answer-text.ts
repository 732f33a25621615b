// The answer as the panel shows and copies it: the cleaned text without a trailing
// "Sources:" section (the panel lists the related meetings itself).

// A line that opens a sources section: "Sources:", "Source: …", "**Sources:**",
// "### Sources", with or without the colon (without it, nothing may follow).
function opensSources(line: string): boolean {
  const bare = line
    .replace(/^\s*#{1,6}\s*/, "")
    .replace(/[*_]/g, "")
    .trim();
  return /^sources?\s*(?::.*)?$/i.test(bare);
}

export function withoutSources(text: string): string {
  const lines = text.split("\n");
  for (let i = lines.length - 1; i >= 0; i--) {
    if (opensSources(lines[i] ?? "")) return lines.slice(0, i).join("\n").trimEnd();
  }
  return text;
}

export const copyAllText = (question: string, answer: string): string => `${question}\n\n${answer}`;

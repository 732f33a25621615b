// The summary made without the AI service: a title from the card's start time and a
// short body from the first transcript lines, so a meeting is never left without one.
import dayjs from "dayjs";
import type { ParsedSummary } from "./reply";

export const fallbackIntro = "A short summary was reconstructed from the transcript.";

export function fallbackTitle(createdAt: number): string {
  return `Meeting - ${dayjs(createdAt).format("YYYY-MM-DD HH:mm")}`;
}

export function fallbackSummary(cardTitle: string, createdAt: number, lines: readonly string[]): ParsedSummary {
  const texts = lines.map((l) => l.trim()).filter((l) => l !== "");
  const points = texts.slice(0, 3).map((l) => `- ${l}`);
  const content = [
    "### Summary",
    texts[0] ?? fallbackIntro,
    "",
    "## Key Points",
    ...(points.length > 0 ? points : ["- No key points extracted."]),
    "",
    "## Next Steps",
    "- No specific next steps mentioned.",
  ].join("\n");
  return { title: cardTitle.trim() !== "" ? cardTitle : fallbackTitle(createdAt), content };
}

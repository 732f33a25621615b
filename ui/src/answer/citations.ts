// Citation removal for answers that used web search: the panel lists the sources itself,
// so the answer loses its trailing sources section, its web links and its citation markers.
// Code is left as it is: a link or an indentation inside code is part of the code.
import { closesFence, fenceOpening, mapProse } from "./code-spans";

const sourcesHeading = /^[ \t]*(?:#{1,6}[ \t]+)?(?:\*\*|__)?(?:sources?|references?)(?:\*\*|__)?:?(?:\*\*|__)?[ \t]*$/i;

const markdownLink = /!?\[[^\]\n]*\]\(\s*<?https?:\/\/[^)\s>]*>?(?:\s+"[^"\n]*")?\s*\)/gi;
const angleLink = /<https?:\/\/[^>\s]*>/gi;
// A bare address ends before trailing punctuation, which belongs to the sentence.
const bareLink = /https?:\/\/[^\s<>()[\]]*[^\s<>()[\].,;:!?'"]/gi;
const sourceMarker = /【\d+(?:[:：-]\d+)*†[^】\n]*】/g;
const bracketedNumbers = /\[\d+(?:[,\s]+\d+)*\]/g;

// The text without its last "Sources" / "References" line and everything after it.
function dropSourcesSection(text: string): string {
  const lines = text.split("\n");
  let fence: number | undefined;
  let cutAt = -1;
  lines.forEach((line, i) => {
    if (fence !== undefined) {
      if (closesFence(line, fence)) fence = undefined;
      return;
    }
    const opening = fenceOpening(line);
    if (opening !== undefined) fence = opening.ticks;
    else if (sourcesHeading.test(line)) cutAt = i;
  });
  return cutAt === -1 ? text : lines.slice(0, cutAt).join("\n");
}

function stripLinks(prose: string): string {
  return prose
    .replace(markdownLink, "")
    .replace(angleLink, "")
    .replace(bareLink, "")
    .replace(sourceMarker, "")
    .replace(bracketedNumbers, "");
}

function tidySpaces(prose: string): string {
  return prose
    .replace(/[ \t]+([.,;:!?])/g, "$1")
    .replace(/[ \t]{2,}/g, " ")
    .replace(/\n[ \t]+/g, "\n");
}

export function removeCitations(text: string): string {
  const withoutSection = dropSourcesSection(text.replace(/\r\n?/g, "\n"));
  return mapProse(mapProse(withoutSection, stripLinks), tidySpaces).trim();
}

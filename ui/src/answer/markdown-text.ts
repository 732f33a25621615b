// The answer text as the markdown renderer gets it, and the address rules of the rendered
// answer. Before rendering: a stray bare fence opened just before a labelled one is dropped,
// backslash math delimiters become dollar ones, and in a speakable answer the unlabelled
// fences are tagged so the view can show the speakable block and plain text blocks.
import { closesFence, fenceOpening, mapProse } from "./code-spans";

// Fence labels the view recognises. They are set here only; the view never highlights them.
export const speakableLabel = "bv-speakable";
export const plainTextLabel = "bv-plain-text";

interface OpenFence {
  line: number;
  ticks: number;
  bare: boolean;
}

// Models sometimes write "```" and then "```python" on the next line, and close both at the
// end. The bare opener is dropped, and then also the last bare opener left unpaired.
export function dropDuplicateFences(text: string): string {
  const lines = text.split("\n");
  const dropped = new Set<number>();
  let open: OpenFence | undefined;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (open !== undefined) {
      if (closesFence(line, open.ticks)) open = undefined;
      continue;
    }
    const opening = fenceOpening(line);
    if (opening === undefined) continue;
    const next = i + 1 < lines.length ? fenceOpening(lines[i + 1]!) : undefined;
    if (opening.info === "" && next !== undefined && next.info !== "") {
      dropped.add(i);
      continue;
    }
    open = { line: i, ticks: opening.ticks, bare: opening.info === "" };
  }
  if (dropped.size === 0) return text;
  if (open?.bare === true) dropped.add(open.line);
  return lines.filter((_, i) => !dropped.has(i)).join("\n");
}

// \[ … \] becomes $$ … $$ and \( … \) becomes $ … $, outside code. Display math that fills
// its lines gets the dollars on lines of their own, which is what makes it a block.
export function rewriteMath(text: string): string {
  return mapProse(text, (prose) =>
    prose
      .replace(/\\\[([\s\S]+?)\\\]/g, (match: string, body: string, at: number) => {
        const fillsLines =
          (at === 0 || prose[at - 1] === "\n") && /^[ \t]*(?:\n|$)/.test(prose.slice(at + match.length));
        return fillsLines ? `$$\n${body.trim()}\n$$` : `$$${body}$$`;
      })
      .replace(/\\\(([^\n]+?)\\\)/g, (_, body: string) => `$${body}$`),
  );
}

// A line that introduces words to say: "Say:", "You can say:", "Say this:", "If they ask
// more, say:" (any case, perhaps in bold or as a list item).
const sayLine = /(?:^|[^a-z])say(?: this)?\s*:$/i;

function isSayLine(line: string): boolean {
  return sayLine.test(
    line
      .replace(/[*_#>]/g, "")
      .replace(/^\s*(?:[-+]|\d+[.)])\s+/, "")
      .trim(),
  );
}

// In a speakable answer the first unlabelled fence after a say line (or one that opens the
// answer, where the clean-up hid the lead-in) becomes the speakable block; every other
// unlabelled fence becomes a plain text block.
export function tagSpeakableFences(text: string): string {
  const lines = text.split("\n");
  const firstContent = lines.findIndex((line) => line.trim() !== "");
  let armed = false;
  let used = false;
  let open: number | undefined;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (open !== undefined) {
      if (closesFence(line, open)) open = undefined;
      continue;
    }
    const opening = fenceOpening(line);
    if (opening === undefined) {
      if (isSayLine(line)) armed = true;
      continue;
    }
    open = opening.ticks;
    if (opening.info !== "") continue;
    const speakable = !used && (armed || i === firstContent);
    if (speakable) used = true;
    lines[i] = line.replace(/`+/, (ticks) => ticks + (speakable ? speakableLabel : plainTextLabel));
  }
  return lines.join("\n");
}

export function prepareMarkdown(text: string, speakable: boolean): string {
  const prepared = rewriteMath(dropDuplicateFences(text));
  return speakable ? tagSpeakableFences(prepared) : prepared;
}

// Images are shown only from addresses that cannot reach the network: inline data images,
// blobs and the app's own assets.
const imageAddress = /^(?:data:image\/|blob:|asset:|brisvale-app:|https?:\/\/asset\.localhost\/)/i;

export function isAllowedImageUrl(url: string | undefined): url is string {
  return url !== undefined && imageAddress.test(url.trim());
}

// Links the system browser may open.
export function isOpenableLink(url: string | undefined): url is string {
  return url !== undefined && /^(?:https?:|mailto:)/i.test(url.trim());
}

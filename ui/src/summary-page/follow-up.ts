// The follow-up e-mail of a meeting: the draft composed from the summary, the checks of
// the recipient lists, and the web mail compose address the draft is handed to.

// Gmail's compose page; the query keys below are the ones it reads.
export const composeAddress = "https://mail.google.com/mail/";

export const recapSentenceCount = 3;
export const sentenceLimit = 240;
// A cut at a word boundary is taken when it keeps at least this share of the limit.
export const wordCutShare = 0.7;

const fenceLine = /^\s{0,3}(```|~~~)/;
const headingLine = /^\s{0,3}#{1,6}\s/;
const ruleLine = /^\s{0,3}([-*_])(\s*\1){2,}\s*$/;

// One line of Markdown as plain text.
function plainLine(line: string): string {
  return line
    .replace(/^\s*>\s?/, "")
    .replace(/^\s*(?:[-*+]|\d{1,9}[.)])\s+/, "")
    .replace(/^\[[ xX]\]\s+/, "")
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[*_`~]+/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

export function cutSentence(sentence: string, limit = sentenceLimit): string {
  if (sentence.length <= limit) return sentence;
  const hard = sentence.slice(0, limit);
  const space = hard.lastIndexOf(" ");
  const kept = space >= limit * wordCutShare ? hard.slice(0, space) : hard;
  return `${kept.trimEnd()}…`;
}

// The summary's first distinct sentences, without Markdown, headings or code.
export function recapSentences(summary: string, count = recapSentenceCount): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  let inFence = false;
  for (const line of summary.replace(/\r\n?/g, "\n").split("\n")) {
    if (fenceLine.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || headingLine.test(line) || ruleLine.test(line) || line.trim().startsWith("|")) continue;
    for (const sentence of plainLine(line).split(/(?<=[.!?])\s+/)) {
      const text = sentence.trim();
      const key = text.toLowerCase();
      if (text === "" || seen.has(key)) continue;
      seen.add(key);
      out.push(cutSentence(text));
      if (out.length === count) return out;
    }
  }
  return out;
}

export function composeFollowUpBody(summary: string | null | undefined): string {
  const sentences = recapSentences(summary ?? "");
  if (sentences.length === 0) {
    return ["Hi,", "", "Thanks for the meeting. I wanted to follow up on our discussion.", "", "Best,"].join("\n");
  }
  return [
    "Hi,",
    "",
    "Thanks for the meeting. Here is a brief recap:",
    "",
    ...sentences.map((s) => `- ${s}`),
    "",
    "Best,",
  ].join("\n");
}

const plainAddress =
  /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$/;

export const isPlainAddress = (text: string): boolean => plainAddress.test(text);

export const splitAddresses = (text: string): string[] =>
  text
    .split(/[,;]/)
    .map((a) => a.trim())
    .filter((a) => a !== "");

export interface Recipients {
  to: string[];
  cc: string[];
  bcc: string[];
}

export type RecipientCheck = ({ ok: true } & Recipients) | { ok: false; title: string; description: string };

export const recipientRequired = {
  title: "Recipient required",
  description: "Enter a valid email address in the To field.",
} as const;
export const invalidRecipient = {
  title: "Invalid recipient",
  description: "Check the email addresses in the CC and BCC fields.",
} as const;

export function checkRecipients(fields: { to: string; cc: string; bcc: string }): RecipientCheck {
  const to = splitAddresses(fields.to);
  if (to.length === 0 || !to.every(isPlainAddress)) return { ok: false, ...recipientRequired };
  const cc = splitAddresses(fields.cc);
  const bcc = splitAddresses(fields.bcc);
  if (!cc.every(isPlainAddress) || !bcc.every(isPlainAddress)) return { ok: false, ...invalidRecipient };
  return { ok: true, to, cc, bcc };
}

export interface Draft extends Recipients {
  subject: string;
  body: string;
  // The signed-in user's address, which picks the mail account.
  account?: string;
}

export function composeUrl(draft: Draft): string {
  const pairs: [string, string][] = [
    ["view", "cm"],
    ["fs", "1"],
    ["to", draft.to.join(",")],
    ["cc", draft.cc.join(",")],
    ["bcc", draft.bcc.join(",")],
    ["su", draft.subject],
    ["body", draft.body],
    ["authuser", draft.account !== undefined && isPlainAddress(draft.account) ? draft.account : ""],
  ];
  const query = pairs
    .filter(([, value]) => value !== "")
    .map(([key, value]) => `${key}=${encodeURIComponent(value)}`)
    .join("&");
  return `${composeAddress}?${query}`;
}

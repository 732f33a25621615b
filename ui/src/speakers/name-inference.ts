// Names for the other side's voices, inferred from what the participants say: a
// self-introduction ("I'm Dana") names the speaking voice; a greeting or a question
// addressed to a name ("Hi Dana", "Dana, can you…") names whoever answers next and
// counts against the voice that said it (nobody addresses himself). Each (voice, name)
// pair collects points; a voice takes its best name when that name scores at least 2 and
// clearly leads, and each name goes to one voice only.
import { parsePrefix } from "../live/transcript-prefix";

export type NameConfidence = "high" | "medium";

export interface InferredName {
  voice: string;
  name: string;
  score: number;
  confidence: NameConfidence;
}

// What the scorer reads of a transcript line: its text with the source prefix.
export interface InferenceLine {
  text: string;
}

export const micLabel = "Mic";
export const anonymousSpeakerLabel = "Speaker";

const weekdays = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"];
const months = [
  "january",
  "february",
  "march",
  "april",
  "may",
  "june",
  "july",
  "august",
  "september",
  "october",
  "november",
  "december",
];
const numbers = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"];

// Capitalised words that are not names, compared lower-cased.
export const nameStopList: ReadonlySet<string> = new Set([
  ..."i i'm i'll i've i'd we you they he she it the this that these those there here".split(" "),
  ..."what why how when where who which can could would should will do does did".split(" "),
  ..."is are was were have has had let lets ok okay yeah yes no so well right".split(" "),
  ..."thanks thank sure great good hello hi hey oh um uh and but now then just like".split(" "),
  ..."actually look see wait sorry please maybe alright cool perfect exactly absolutely".split(" "),
  ..."definitely anyway also first second third next today tomorrow yesterday".split(" "),
  ...weekdays,
  ...months,
  ..."mm mhm everyone everybody guys team all".split(" "),
  ...numbers,
  ..."not very really much many some any every each both either neither more most less least".split(" "),
  ..."about after before because if while until since though although however therefore".split(" "),
  ..."otherwise instead meanwhile finally basically honestly mr mrs ms dr sir madam brisvale".split(" "),
]);

const selfIntroductionPoints = 3;
const addresserCounterPoints = 3;
const answererPoints = 2;
const answererFollowsBonus = 1;
const answerLookAhead = 3;
const minimumScore = 2;
const minimumLead = 1;
const highConfidenceScore = 3;

const voicePattern = /^R\d+$/;

// A name is a whole capitalised word of three letters or more.
const nameWord = "([A-Z][a-z]{2,})(?![A-Za-z])";
const before = "(?<![A-Za-z])";
const apostrophe = "['\u2019]";
const selfIntroduction = new RegExp(
  `${before}(?:[Ii]${apostrophe}m|[Ii] am|[Tt]his is|[Mm]y name is|[Ii]t${apostrophe}s)\\s+${nameWord}`,
  "g",
);
const greeting = new RegExp(
  `${before}(?:[Hh]i|[Hh]ey|[Hh]ello|[Tt]hanks|[Tt]hank you|[Gg]ood morning|[Gg]ood afternoon|[Ww]elcome|[Bb]ye|[Cc]heers),?\\s+${nameWord}`,
  "g",
);
const openingQuestion = new RegExp(
  `^${nameWord},\\s*(?:can|could|would|will|do|did|are|what|how|why|when|you|please|let)(?![A-Za-z])`,
);

interface LabelledLine {
  label: string;
  body: string;
}

function labelled(lines: readonly InferenceLine[]): LabelledLine[] {
  const out: LabelledLine[] = [];
  for (const line of lines) {
    const parsed = parsePrefix(line.text);
    if (parsed.kind === "unknown" || parsed.body === "") continue;
    const label = parsed.kind === "mic" ? micLabel : (parsed.voice ?? anonymousSpeakerLabel);
    out.push({ label, body: parsed.body });
  }
  return out;
}

const isName = (word: string) => !nameStopList.has(word.toLowerCase());

function namesAfter(pattern: RegExp, body: string): string[] {
  return [...body.matchAll(pattern)].flatMap((m) => (m[1] !== undefined && isName(m[1]) ? [m[1]] : []));
}

function addressedNames(body: string): string[] {
  const names = namesAfter(greeting, body);
  const opening = openingQuestion.exec(body)?.[1];
  if (opening !== undefined && isName(opening)) names.push(opening);
  return names;
}

// Points per voice and name; a voice that is not "R" + digits collects nothing.
class Tally {
  readonly points = new Map<string, Map<string, number>>();

  add(voice: string, name: string, points: number): void {
    if (!voicePattern.test(voice)) return;
    let names = this.points.get(voice);
    if (names === undefined) {
      names = new Map<string, number>();
      this.points.set(voice, names);
    }
    names.set(name, (names.get(name) ?? 0) + points);
  }
}

export function inferNames(lines: readonly InferenceLine[]): InferredName[] {
  const all = labelled(lines);
  const tally = new Tally();
  all.forEach((line, i) => {
    const speakerLine = line.label !== micLabel;
    if (speakerLine) {
      for (const name of namesAfter(selfIntroduction, line.body)) tally.add(line.label, name, selfIntroductionPoints);
    }
    const addressed = addressedNames(line.body);
    if (addressed.length === 0) return;
    const answer = all
      .slice(i + 1, i + 1 + answerLookAhead)
      .find((next) => next.label !== micLabel && next.label !== line.label);
    const follows = answer !== undefined && all[i - 1]?.label === answer.label;
    for (const name of addressed) {
      if (speakerLine) tally.add(line.label, name, -addresserCounterPoints);
      if (answer !== undefined) tally.add(answer.label, name, answererPoints + (follows ? answererFollowsBonus : 0));
    }
  });

  const accepted: { voice: string; name: string; score: number }[] = [];
  for (const [voice, names] of tally.points) {
    const ranked = [...names].filter(([, score]) => score > 0).sort((a, b) => b[1] - a[1]);
    const best = ranked[0];
    if (best === undefined) continue;
    const [name, score] = best;
    const rival = ranked[1]?.[1];
    if (score >= minimumScore && (rival === undefined || score - rival >= minimumLead)) {
      accepted.push({ voice, name, score });
    }
  }
  accepted.sort((a, b) => b.score - a.score);
  const taken = new Set<string>();
  const out: InferredName[] = [];
  for (const { voice, name, score } of accepted) {
    if (taken.has(name)) continue;
    taken.add(name);
    out.push({ voice, name, score, confidence: score >= highConfidenceScore ? "high" : "medium" });
  }
  return out;
}

// The voice names that are used: those of high confidence.
export function usedInferredNames(lines: readonly InferenceLine[]): Record<string, string> {
  const names: Record<string, string> = {};
  for (const inferred of inferNames(lines)) if (inferred.confidence === "high") names[inferred.voice] = inferred.name;
  return names;
}

// Follow-up questions: a question that refers back to the previous exchange ("tell me
// more", "what did they decide on that?") is sent together with that exchange, so the
// agent knows what "it" or "that" means.

export interface Exchange {
  question: string;
  answer: string;
}

export const previousAnswerChars = 900;

// Asking for more depth, as whole words in any case.
const deeper = /\b(?:describe|elaborate|explain|expand|in\s+detail|more\s+detail|tell\s+me\s+more|go\s+deeper)\b/i;
// A pronoun pointing back, which only counts in a short question.
const pointer = /\b(?:it|that|this|those|them|these|they)\b/i;
const shortWords = 6;

export function isFollowUp(question: string): boolean {
  if (deeper.test(question)) return true;
  const words = question
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");
  return words.length <= shortWords && pointer.test(question);
}

// What the agent is asked: the question itself, or with the previous exchange in front
// when it is a follow-up and there is one.
export function withPreviousExchange(question: string, previous: Exchange | null): string {
  if (previous === null || !isFollowUp(question)) return question;
  return (
    `For context, the user previously asked: "${previous.question}"\n` +
    `and you answered: "${previous.answer.slice(0, previousAnswerChars)}"\n\n` +
    `Now the user says: ${question}`
  );
}

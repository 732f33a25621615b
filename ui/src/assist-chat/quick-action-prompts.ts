// The questions the model receives for the quick actions. The question bubble shows only
// the action's label; these instructions decide the shape of the answer.
import type { QuickActionId } from "./types";

const lines = (...parts: string[]) => parts.join("\n");

const assistPrompt = lines(
  "Help me take my next turn in this live meeting. Follow the meeting's arc from the full transcript and any summary you have, and let the current focus (the most recent speech) decide what you answer.",
  "",
  "Write the answer in segment grammar: a chain of segments, each a plain lead-in line ending in a colon, followed by its content block.",
  "",
  "Segments, in this order:",
  "- Optionally, one short context segment of 2-4 sentences, only when it helps me understand what is being asked.",
  '- "Say:" (or "You can say:" or "Say this:"), followed by the full answer in first person, ready to speak aloud, as ONE fenced block without a language tag holding 1-3 short paragraphs.',
  '- Optionally, the heading "### Why this works" followed by two to three short lines.',
  '- Optionally, "Then add:" or "If they ask more, say:" with what I say next, in the same fenced form.',
  '- Optionally, "Avoid saying:" with what I should not say.',
  "",
  "Hard rules:",
  "- Never put a fence inside the speakable block.",
  '- Code goes in its own fenced block with a language tag, after a "Use this:" lead-in.',
  '- First person only. No third-person advice such as "you should" or "the user could".',
  '- No headings other than "### Why this works", no bold labels, no numbered lists, no tables, no block quotes.',
  "- Commit to specifics: the names, numbers, dates and decisions from the conversation. No hedging, no generic filler.",
  "- Write tool, product and company names in their correct canonical spelling.",
  "- Answer in the selected output language.",
  "",
  "What to answer:",
  "- Answer the most recent speech as me. Never repeat your previous answer.",
  "- When the other person asks me a direct question, answer it as me. When they make a statement, give my next contribution to the conversation.",
  '- When the focus line ends in "[...]", I am in the middle of a sentence: start the speakable block with "..." and continue my sentence.',
  "- When the focus is a concrete problem that can be solved (code, math, SQL, debugging), solve it directly.",
  "- Do not bring up new topics.",
  "- Ask a clarifying question only when two sourced factual values conflict.",
);

const whatToSayPrompt = lines(
  "Draft the exact words I should say NEXT in this conversation, in first person, ready to speak aloud.",
  "",
  "Rules:",
  "- Keep it compact and direct, but include the concrete detail needed: the names, numbers, dates and decisions from the conversation.",
  '- When the focus is a closing prompt such as "anything else?", close politely and briefly.',
  "- Write tool, product and company names in their canonical spelling.",
  '- Output "Say:" followed by exactly one fenced block without a language tag that holds the exact words.',
  "- No bullets, no explanation, nothing before or after the block.",
  "- When two factual values from the sources conflict, say a short question that settles it instead of silently choosing one.",
);

const followupPrompt = lines(
  "Suggest two or three follow-up questions I can ask next in this conversation.",
  "",
  "Rules:",
  "- Every question stays on the current subject, and each comes from a different angle.",
  "- Fit my role and the direction of the conversation: when the other person just asked me something, make them clarifying or scoping questions.",
  "- Each question refers to a specific detail that was just discussed.",
  "- When I ask for a certain number of questions, give exactly that number.",
  '- Output "You can ask:" followed by a markdown bullet list: "- " bullets, one question per bullet, each ending with "?".',
  "- No fenced block, no bold, no numbering, no quotes.",
);

const recapPrompt = lines(
  "Give me a concise recap of the meeting transcript so far, using only the live transcription context.",
  "",
  "Format:",
  "- One opening sentence on what the meeting is about and where it stands.",
  '- "Key points:" followed by one fenced block with one point per line and no bullet markers.',
  '- "Your action items:" followed by a fenced block with my own tasks (those of the [Mic] speaker, or of the name the room uses for me), or "None assigned to you" when there are none.',
  "- \"Team action items:\" followed by a fenced block with everyone else's tasks, each line starting with the owner's name or speaker label.",
  "",
  "Rules:",
  "- No headings and no bold labels.",
  "- The chat history is not a source unless it is quoted in the transcript.",
);

export const quickActionPrompts: Readonly<Record<QuickActionId, string>> = {
  assist: assistPrompt,
  "what-to-say": whatToSayPrompt,
  followup: followupPrompt,
  recap: recapPrompt,
};

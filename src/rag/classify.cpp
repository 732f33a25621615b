/*
 * Labels an utterance by lower-casing it once and searching it for fixed phrases, keeping nothing
 * between calls. A text that matches neither list is chat, and label_text() gives the name of the
 * resulting label.
 */
#include "rag/classify.h"

#include <array>
#include <string>

#include "core/text_case.h"

namespace rag::classify {
namespace {

// Phrases must be lower case to match the lowered text. The array size must equal their number: a
// spare slot would hold an empty string, which find() finds in every text.
constexpr std::array<std::string_view, 18> decision_phrases = {
    "we decided",           "we've decided",     "final decision", "let's go with",
    "we're going with",     "we will go with",   "agreed to",      "we agreed",
    "decision is",          "decided that",      "the plan is",    "we'll proceed with",
    "we will proceed with", "confirmed that",    "conclusion is",  "final answer",
    "settled on",           "going forward with"};

constexpr std::array<std::string_view, 24> action_phrases = {
    "action item", "todo",         "to do",           "to-do",       "we need to", "you need to",
    "i need to",   "follow up",    "follow-up",       "next step",   "next steps", "will do",
    "i'll do",     "i will",       "should do",       "must do",     "has to",     "have to",
    "assigned to", "take care of", "responsible for", "deadline is", "due by",     "by end of"};

template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& phrases) {
  for (const std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

UtteranceLabel classify_utterance(std::string_view text) {
  const std::string lower = core::text::to_lower(text);
  // The order settles texts that match both lists: "We decided you need to call" contains "we
  // decided" and "you need to", and is a decision.
  if (contains_any(lower, decision_phrases)) return UtteranceLabel::decision;
  if (contains_any(lower, action_phrases)) return UtteranceLabel::action_item;
  return UtteranceLabel::chat;
}

std::string_view label_text(UtteranceLabel label) {
  switch (label) {
    case UtteranceLabel::decision:
      return "decision";
    case UtteranceLabel::action_item:
      return "action_item";
    // Shares the final return, which also answers for a value outside the enum.
    case UtteranceLabel::chat:
      break;
  }
  return "chat";
}

}  // namespace rag::classify

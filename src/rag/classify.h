// The rule-based utterance classifier: whether one utterance states a
// decision, names an action item or is ordinary conversation, by plain
// substring phrases over its Unicode lower-case form (decision phrases first).
// Pure; any thread.
#pragma once
#include <string_view>

namespace rag::classify {

enum class UtteranceLabel { chat, decision, action_item };

UtteranceLabel classify_utterance(std::string_view text);

// "chat", "decision" or "action_item".
std::string_view label_text(UtteranceLabel label);

}  // namespace rag::classify

// The argument and the answer of the context send (lumivar_send) as the
// interface passes them: the request names the tab or the agent program, the
// start options used when the program must be started here, the meeting and
// its mode, whether to take a screenshot, and the whole transcript so far.
// JSON field tables only: any thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/ledger.h"

namespace lumivar::ledger {

// One transcript line: {"id": text, "text": text}, or [id, text].
constexpr auto json_record(core::json::Tag<Line>) {
  using core::json::field;
  return core::json::record<Line>("Line", {.accept_array = true}, field<&Line::id>("id"),
                                  field<&Line::text>("text"));
}

}  // namespace lumivar::ledger

namespace lumivar {

struct SendRequest {
  // None: the first open tab whose agent program is `connector`.
  std::optional<std::string> term_id;
  tool::Connector connector;
  // The start options, used only when the start command is built here.
  tool::ClaudeModel claude_model = tool::ClaudeModel::sonnet;
  tool::Effort effort = tool::Effort::medium;
  bool claude_auto = true;
  // Names the meeting folder (none or blank: "general").
  std::optional<std::string> meeting_id;
  std::optional<std::string> mode_id;
  std::string mode_prompt;
  bool with_screen = false;
  // Oldest first; the whole transcript at every send.
  std::vector<ledger::Line> transcript;
};

// An object, or an array of the ten values in this order. The three start
// options may be left out (their defaults) but not given as null.
constexpr auto json_record(core::json::Tag<SendRequest>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<SendRequest>(
      "SendRequest", {.accept_array = true}, field<&SendRequest::term_id>("termId", defaulted),
      field<&SendRequest::connector>("connector"),
      field<&SendRequest::claude_model>("claudeModel", defaulted),
      field<&SendRequest::effort>("effort", defaulted),
      field<&SendRequest::claude_auto>("claudeAuto", defaulted),
      field<&SendRequest::meeting_id>("meetingId", defaulted),
      field<&SendRequest::mode_id>("modeId", defaulted),
      field<&SendRequest::mode_prompt>("modePrompt"),
      field<&SendRequest::with_screen>("withScreen"),
      field<&SendRequest::transcript>("transcript"));
}

struct SendReply {
  std::string term_id;
  // A screenshot was saved and went with the message (pasted or named).
  bool attached = false;
};

constexpr auto json_record(core::json::Tag<SendReply>) {
  using core::json::field;
  return core::json::record<SendReply>("SendReply", field<&SendReply::term_id>("termId"),
                                       field<&SendReply::attached>("attached"));
}

}  // namespace lumivar

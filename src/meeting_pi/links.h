// What the Meeting Pi host needs from the rest of the application, gathered in
// one value handed to the registry so sessions run against stand-ins in tests:
// where the worker runtime lies, the host environment, the event to the live
// meeting window, the journal reads, the model relay and document requests, and
// the crash report. Start-up builds the real value; default_links() is the
// harmless one: nobody is signed in, the runtime is resolved from the resource folder, events and
// crash reports go nowhere, and journal, model and document requests are
// refused with a host_error.
//
// Threads: the functions are called from command tasks and from the worker's
// reader thread and must be safe there.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "meeting_pi/context.h"

namespace meeting_pi {

class MeetingPiSession;

// The files a worker is started from.
struct WorkerRuntime {
  std::filesystem::path node;    // the program
  std::filesystem::path script;  // its one argument
  std::filesystem::path bin;     // the worker's whole PATH
};

struct Links {
  std::function<Result<WorkerRuntime>()> runtime;
  // The signed-in user's owner scope, or "Unauthorized".
  std::function<Result<std::string>()> current_user_scope;
  // The host's own environment variable, or none.
  std::function<std::optional<std::string>(std::string_view name)> host_env;
  // Emits `meeting_pi_event` with this JSON payload to the window "main".
  std::function<Status(const std::string& payload_json)> emit_to_main;
  // The journal delta record, for the current owner's journal of this kind.
  std::function<Result<nlohmann::json>(const std::string& meeting_id, const std::string& journal_id,
                                       std::uint64_t from_offset, std::uint64_t max_bytes,
                                       ContextKind kind)>
      read_journal_delta;
  // Starts the model relay for a model_request line; an error is a refusal
  // answered with host_error.
  std::function<Status(const std::shared_ptr<MeetingPiSession>& session, const std::string& id,
                       const nlohmann::json& line)>
      start_model_request;
  // Answers a document_request on its own task.
  std::function<void(const std::shared_ptr<MeetingPiSession>& session, const std::string& id,
                     const nlohmann::json& line)>
      handle_document_request;
  // Screens a usage value before it reaches the window.
  std::function<nlohmann::json(const nlohmann::json& usage)> sanitize_usage;
  // A worker ended on its own; `exit_tag` as exit_status_tag() makes it.
  std::function<void(const std::string& exit_tag)> report_crash;
  // The owner check of a journal (blocking): the signed-in user's scope and the
  // journal's kind, or the journal's failure text.
  std::function<Result<ContextOwner>(const std::string& meeting_id, const std::string& journal_id)>
      context_owner;
  // The mode's context workspace folder (blocking): made for "general" (or
  // "general-chat" in a general chat), used only when it exists otherwise.
  std::function<std::optional<std::filesystem::path>(const std::string& mode_id, bool live)>
      context_workspace_dir;
  // (usable project folder, first unusable folder) of a mode (blocking).
  std::function<std::pair<std::optional<std::string>, std::optional<std::string>>(
      const std::string& mode_id)>
      mode_project_folder;
};

// The runtime folder "resources/repomix" of `resource_dir`: "node" there (the
// installed tree's own node, or its link to the system's), "bin" and
// "meeting-pi/runner.mjs"; otherwise "Bundled Meeting Pi runtime is unavailable".
// The node is then asked for its version (core/node_version.h): one that cannot
// run or is too old is refused with a text that names it and what is needed.
// Blocks while node answers.
Result<WorkerRuntime> resolve_runtime(const std::filesystem::path& resource_dir);

Links default_links(std::filesystem::path resource_dir);

}  // namespace meeting_pi

/*
 * Locates and checks the worker's runtime files, and builds a set of links that works with no
 * application behind it. The two meet in the `runtime` link, which calls resolve_runtime anew on
 * each use, so a missing runtime shows up then and not when the links are built.
 */
#include "meeting_pi/links.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/node_version.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/session.h"

namespace meeting_pi {
namespace {

// The error_code overload reports failure as false instead of throwing. Symbolic links are
// followed, so a linked node counts.
bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<WorkerRuntime> resolve_runtime(const std::filesystem::path& resource_dir) {
  if (resource_dir.empty()) return error("Bundled Meeting Pi runtime is unavailable");
  const std::filesystem::path folder = resource_dir / "resources" / "repomix";
  WorkerRuntime runtime{.node = folder / "node",
                        .script = folder / "meeting-pi" / "runner.mjs",
                        .bin = folder / "bin"};
  // Checked before the version, which needs a node that exists. `bin` isn't checked.
  if (!regular_file(runtime.node) || !regular_file(runtime.script)) {
    return error("Bundled Meeting Pi runtime is unavailable");
  }
  if (Result<core::node_version::Version> node = core::node_version::check(runtime.node);
      !node.has_value()) {
    return error(fmt::format("Meeting Pi cannot start: {}", node.error()));
  }
  return runtime;
}

Links default_links(std::filesystem::path resource_dir) {
  Links links;
  links.runtime = [dir = std::move(resource_dir)] { return resolve_runtime(dir); };
  links.current_user_scope = []() -> Result<std::string> { return error("Unauthorized"); };
  links.host_env = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view doesn't promise, hence the copy. A
    // variable that is set but empty yields an empty string, not none.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  // Reports success, so dropping an event doesn't look like a failure to the caller.
  links.emit_to_main = [](const std::string&) -> Status { return {}; };
  links.read_journal_delta = [](const std::string&, const std::string&, std::uint64_t,
                                std::uint64_t, ContextKind) -> Result<nlohmann::json> {
    return error("meeting context is unavailable");
  };
  links.start_model_request = [](const std::shared_ptr<MeetingPiSession>&, const std::string&,
                                 const nlohmann::json&) -> Status {
    return error("Meeting Pi model relay is unavailable");
  };
  // This link returns nothing, so it must post the refusal itself, under the request's id; the
  // model link above returns an error for its caller to answer.
  links.handle_document_request = [](const std::shared_ptr<MeetingPiSession>& session,
                                     const std::string& id, const nlohmann::json&) {
    (void)session->post(host_error(id, "Meeting Pi documents are unavailable"));
  };
  links.sanitize_usage = [](const nlohmann::json& usage) { return usage; };
  links.report_crash = [](const std::string&) {};
  links.context_owner = [](const std::string&, const std::string&) -> Result<ContextOwner> {
    return error("Unauthorized");
  };
  links.context_workspace_dir = [](const std::string&,
                                   bool) -> std::optional<std::filesystem::path> { return {}; };
  links.mode_project_folder = [](const std::string&) {
    return std::pair<std::optional<std::string>, std::optional<std::string>>();
  };
  return links;
}

}  // namespace meeting_pi

/*
 * Sets up a host around the worker script for tests, then drives it through the same command
 * coroutines a window would call. The constructor starts a local dev server, points backend access
 * at it, fills a temporary workspace and replaces host links with lambdas answered from this
 * object. Commands are spawned on runtime_, and the blocking wrappers wait for their result on the
 * calling thread. Payloads the host emits are parsed into events_, which shares mutex_ with
 * journal_, so tests can read or await them while tasks run.
 */
#include "runner_world.h"

#include <fstream>

#include "api/client/backend_access.h"
#include "core/child_process.h"
#include "meeting_pi/links.h"
#include "meeting_pi/transport/relay.h"

namespace runner_world {
namespace {

// Returned both as the current user's scope and as the owner of any context, so the two match
// whichever ids a test passes.
const std::string owner = std::string(64, 'b');

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

World::World(bool codemode) {
  auto started = devserver::Server::start({});
  if (!started) throw std::runtime_error(started.error());
  server = std::move(*started);
  // This goes through a free function and is not held by the World, so the destructor resets it.
  // The URL is captured by value and does not depend on the server member later.
  api::client::backend_access::set_environment(
      {.base_url = [url = server->base_url()]() -> Result<std::string> { return url; },
       .access_token = []() -> boost::asio::awaitable<api::client::backend_access::TokenResult> {
         co_return std::string("dev-access-token");
       }});
  // The process id separates test processes running at once; the clock ticks separate Worlds made
  // within one process.
  workspace = std::filesystem::temp_directory_path() /
              ("pi-runner-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  write_file(workspace / "notes.md", "Budget: 40k\nOwner: Dana\n");
  write_file(workspace / ".secret", "hidden\n");
  write_file(workspace / "report.pdf", "%PDF-1.4\n");
  write_file(workspace / "node_modules" / "x.js", "module\n");

  meeting_pi::Links links = meeting_pi::default_links({});
  // The lookup of node runs when the link is called, so a machine without it gets an error from
  // the link while construction still succeeds.
  links.runtime = []() -> Result<meeting_pi::WorkerRuntime> {
    auto node = core::child_process::find_program("node");
    if (!node) return error("node missing");
    return meeting_pi::WorkerRuntime{
        .node = *node,
        .script = std::filesystem::path(BRISVALE_SOURCE_DIR) / "resources/meeting-pi/runner.mjs",
        .bin = node->parent_path()};
  };
  links.current_user_scope = []() -> Result<std::string> { return owner; };
  // Other names read as unset, so variables of the test machine do not come in through this link.
  links.host_env = [codemode](std::string_view name) -> std::optional<std::string> {
    if (codemode && name == "BRISVALE_PI_CODEMODE") return std::string("1");
    return std::nullopt;
  };
  links.context_owner = [](const std::string&,
                           const std::string&) -> Result<meeting_pi::ContextOwner> {
    return meeting_pi::ContextOwner{.scope = owner, .kind = meeting_pi::ContextKind::live_meeting};
  };
  links.context_workspace_dir = [dir = workspace](const std::string&, bool) {
    return std::optional<std::filesystem::path>(dir);
  };
  links.emit_to_main = [this](const std::string& payload) -> Status {
    std::lock_guard lock(mutex_);
    events_.push_back(nlohmann::json::parse(payload));
    changed_.notify_all();
    return {};
  };
  links.read_journal_delta = [this](const std::string&, const std::string&, std::uint64_t from,
                                    std::uint64_t max,
                                    meeting_pi::ContextKind) -> Result<nlohmann::json> {
    std::lock_guard lock(mutex_);
    // An offset equal to the size passes and yields empty text with eof true. The check also keeps
    // substr from throwing.
    if (from > journal_.size()) return error("meeting context offset is out of range");
    // Cut at a character boundary, as the journal does.
    std::size_t end = std::min<std::size_t>(journal_.size(), from + max);
    // With the journal "h\xC3\xA9", from 0 and max 2, byte 2 is a continuation byte, so end drops
    // to 1: the text is "h", nextOffset is 1 and eof is false.
    while (end > from && end < journal_.size() &&
           (static_cast<unsigned char>(journal_[end]) & 0xC0) == 0x80) {
      --end;
    }
    const std::string text = journal_.substr(from, end - from);
    return nlohmann::json{{"revision", journal_.size()},
                          {"text", text},
                          {"nextOffset", from + text.size()},
                          {"endOffset", journal_.size()},
                          {"eof", from + text.size() >= journal_.size()}};
  };
  runtime_.start();
  // The relay wraps the links as they stand here, so the overrides above have to be in place
  // first.
  links = meeting_pi::transport::with_model_relay(std::move(links), runtime_.executor());
  state = std::make_shared<meeting_pi::MeetingPiState>(std::move(links));
}

// Two links hold a raw pointer to this World, so the runtime is stopped and joined before mutex_
// and events_ go away.
World::~World() {
  state->shutdown_all();
  runtime_.stop();
  runtime_.join();
  api::client::backend_access::set_environment({});
  std::error_code ignored;
  std::filesystem::remove_all(workspace, ignored);
}

// The revision is the length, so a new text of equal length reports the same revision.
void World::set_journal(std::string text) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(text);
}

Result<meeting_pi::SyncReply> World::sync(std::uint64_t from_offset, bool replace) {
  auto task =
      meeting_pi::commands::meeting_pi_sync({.window_label = "main"}, state, meeting_id, journal_id,
                                            from_offset, replace, std::nullopt, std::nullopt);
  return runtime_.spawn(std::move(task)).wait();
}

core::async::JoinHandle<Result<std::string>> World::start_prompt(const std::string& request_id,
                                                                 const std::string& text) {
  auto task = meeting_pi::commands::meeting_pi_prompt(
      {.window_label = "main"}, state, meeting_id, journal_id, request_id, text, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::string("Dana"), std::nullopt);
  return runtime_.spawn(std::move(task));
}

Result<std::string> World::prompt(const std::string& request_id, const std::string& text) {
  return start_prompt(request_id, text).wait();
}

Status World::abort() {
  auto task = meeting_pi::commands::meeting_pi_abort({.window_label = "main"}, state, meeting_id,
                                                     journal_id);
  return runtime_.spawn(std::move(task)).wait();
}

Status World::end() {
  auto task =
      meeting_pi::commands::meeting_pi_end({.window_label = "main"}, state, meeting_id, journal_id);
  return runtime_.spawn(std::move(task)).wait();
}

std::vector<nlohmann::json> World::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// The scan starts at the first recorded event, so one that arrived before the call matches at
// once. The predicate runs with mutex_ held and must not call events() or text_of(), which lock it
// again.
bool World::wait_for_event(const std::function<bool(const nlohmann::json&)>& match) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
    for (const auto& event : events_) {
      if (match(event)) return true;
    }
    return false;
  });
}

std::string World::text_of(const std::string& request_id) const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& event : events_) {
    if (event.value("requestId", "") == request_id && event.value("type", "") == "text_delta") {
      text += event["delta"].get<std::string>();
    }
  }
  return text;
}

}  // namespace runner_world

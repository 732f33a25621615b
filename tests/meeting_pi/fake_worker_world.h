// A registry whose workers are the scripted node stand-in
// (tests/meeting_pi/fake_worker.mjs), with links that record the events and
// crash reports and answer journal reads from a fixed delta.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "meeting_pi/links.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/registry.h"

namespace fake_worker_world {

// Gives tests a set of links in which a real node process runs a script while the host's side is
// answered in memory. The link functions share one Recorder through a shared pointer, so it lives
// as long as any of them. They write to it under its mutex, and a test waits with wait() for what
// it expects. Changing `signed_in` under the mutex changes the user that later calls see; emptying
// it makes them fail as unauthorized.
struct Recorder {
  std::mutex mutex;
  // Signalled for events and crashes; read offsets are stored without a signal.
  std::condition_variable changed;
  std::vector<nlohmann::json> events;
  std::vector<std::string> crashes;
  std::vector<std::uint64_t> read_offsets;
  std::optional<std::string> signed_in = std::string(64, 'a');

  // Waits (on the change, with a generous guard) until `ready` holds.
  template <class Ready>
  bool wait(Ready ready) {
    // `ready` is called with the mutex held, so it can read the fields but must not lock again. It
    // is tested before the first wait, so an earlier event is not missed; false means 20 s went
    // by.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return ready(); });
  }
};

template <class R>
std::string failure_of(const R& result) {
  return result ? std::string() : result.error();
}

inline std::string owner_scope() { return std::string(64, 'a'); }

inline meeting_pi::Links links(const std::shared_ptr<Recorder>& recorder,
                               std::optional<std::string> codemode = std::nullopt) {
  // Starts from the default links, so a link not replaced below keeps its default.
  meeting_pi::Links l = meeting_pi::default_links({});
  l.runtime = []() -> Result<meeting_pi::WorkerRuntime> {
    auto node = core::child_process::find_program("node");
    if (!node) return error("node missing");
    return meeting_pi::WorkerRuntime{
        .node = *node,
        .script = std::filesystem::path(BRISVALE_SOURCE_DIR) / "tests/meeting_pi/fake_worker.mjs",
        .bin = node->parent_path()};
  };
  // Gives the same answer whatever variable is asked for.
  l.host_env = [codemode](std::string_view) { return codemode; };
  l.current_user_scope = [recorder]() -> Result<std::string> {
    std::lock_guard lock(recorder->mutex);
    if (!recorder->signed_in) return error("Unauthorized");
    return *recorder->signed_in;
  };
  l.emit_to_main = [recorder](const std::string& payload) -> Status {
    std::lock_guard lock(recorder->mutex);
    recorder->events.push_back(nlohmann::json::parse(payload));
    recorder->changed.notify_all();
    return {};
  };
  l.read_journal_delta = [recorder](const std::string&, const std::string&, std::uint64_t from,
                                    std::uint64_t max,
                                    meeting_pi::ContextKind) -> Result<nlohmann::json> {
    std::lock_guard lock(recorder->mutex);
    // Stored before the range check, so refused offsets are recorded too.
    recorder->read_offsets.push_back(from);
    // 10 is the last offset accepted: its next offset, 13, is the fixed end.
    if (from > 10) return error("meeting context offset is out of range");
    return nlohmann::json{{"revision", "rev"},
                          {"text", std::string(std::min<std::uint64_t>(max, 3), 't')},
                          {"nextOffset", from + 3},
                          {"endOffset", 13},
                          {"eof", false}};
  };
  l.context_owner = [recorder](const std::string&,
                               const std::string&) -> Result<meeting_pi::ContextOwner> {
    std::lock_guard lock(recorder->mutex);
    if (!recorder->signed_in) return error("Unauthorized");
    return meeting_pi::ContextOwner{.scope = *recorder->signed_in,
                                    .kind = meeting_pi::ContextKind::live_meeting};
  };
  l.report_crash = [recorder](const std::string& tag) {
    std::lock_guard lock(recorder->mutex);
    recorder->crashes.push_back(tag);
    recorder->changed.notify_all();
  };
  return l;
}

// Runs one coroutine to its end on a context of its own.
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  // Spawned before run(), which would otherwise return at once for lack of work. When run()
  // returns the coroutine has ended, and get() hands over its value or rethrows its exception.
  auto answer = boost::asio::co_spawn(context, std::move(task), boost::asio::use_future);
  context.run();
  return answer.get();
}

// Each prompt gets a fresh request id, so repeated prompts in one session stay apart.
inline nlohmann::json prompt(std::string text) {
  return meeting_pi::prompt_command(
      {.request_id = meeting_pi::random_uuid(), .prompt = std::move(text)});
}

// Has the same scope as the recorder's default user, so the session belongs to whoever is signed
// in.
inline meeting_pi::ContextOwner live() {
  return {.scope = owner_scope(), .kind = meeting_pi::ContextKind::live_meeting};
}

}  // namespace fake_worker_world

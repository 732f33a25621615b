// The real worker script (resources/meeting-pi/runner.mjs) driven through the
// host's commands, its model steps relayed to the devserver stand-in: a
// journal served from a string, a workspace folder with a few files, and the
// events to the live meeting window recorded.
#pragma once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "devserver/devserver.h"
#include "meeting_pi/commands.h"
#include "meeting_pi/registry.h"
#include "meeting_pi/turn_commands.h"

namespace runner_world {

class World {
 public:
  // `codemode`: the host runs with BRISVALE_PI_CODEMODE=1.
  explicit World(bool codemode = false);
  ~World();

  // The journal the worker reads; its revision (a number, as the journal's) is
  // its size.
  void set_journal(std::string text);

  Result<meeting_pi::SyncReply> sync(std::uint64_t from_offset = 0, bool replace = true);
  Result<std::string> prompt(const std::string& request_id, const std::string& text);
  // Starts a prompt; wait() on the handle gives its answer.
  core::async::JoinHandle<Result<std::string>> start_prompt(const std::string& request_id,
                                                            const std::string& text);
  Status abort();
  Status end();

  std::vector<nlohmann::json> events() const;
  // Waits (up to 30 s) until an event satisfies `match`.
  bool wait_for_event(const std::function<bool(const nlohmann::json&)>& match) const;
  // The text_delta texts of a request, joined.
  std::string text_of(const std::string& request_id) const;

  std::unique_ptr<devserver::Server> server;
  std::filesystem::path workspace;
  std::shared_ptr<meeting_pi::MeetingPiState> state;
  const std::string meeting_id = "meeting-1";
  const std::string journal_id = "journal-1";

 private:
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "runner-test"}};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string journal_;
  std::vector<nlohmann::json> events_;
};

}  // namespace runner_world

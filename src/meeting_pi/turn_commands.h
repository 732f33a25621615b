// The two turn commands of the live meeting window: meeting_pi_prompt asks the
// journal's worker a question and answers with the worker's answer text
// (starting and hydrating the worker when needed); meeting_pi_sync brings the
// worker up to date with the journal and the mode's folders and answers
// {"nextOffset", "revision", "contextChars"}. A sync whose worker wants its
// setup turn schedules run_setup_turn, a background prompt that runs after a
// quiet 1.5 s and gives way to any newer prompt or sync.
//
// Threads: coroutines on the async runtime; the journal owner check and the
// folder lookups run on the blocking pool.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/command.h"
#include "meeting_pi/registry.h"

namespace meeting_pi {

struct SyncReply {
  std::uint64_t next_offset = 0;
  std::string revision;
  std::uint64_t context_chars = 0;
};
constexpr auto json_record(core::json::Tag<SyncReply>) {
  using core::json::field;
  return core::json::record<SyncReply>(
      "SyncReply", {}, field<&SyncReply::next_offset>("nextOffset"),
      field<&SyncReply::revision>("revision"), field<&SyncReply::context_chars>("contextChars"));
}

// The journal's owner and kind, checked on the blocking pool; "Meeting Pi
// ownership check did not complete" when that task fails.
boost::asio::awaitable<Result<ContextOwner>> validate_context_owner(const Links& links,
                                                                    const std::string& meeting_id,
                                                                    const std::string& journal_id);

// The background setup turn of `session`, scheduled at `generation`.
boost::asio::awaitable<void> run_setup_turn(std::shared_ptr<MeetingPiSession> session,
                                            std::uint64_t generation);
// Starts run_setup_turn as a task of its own on a strand of `executor`.
void spawn_setup_turn(boost::asio::any_io_executor executor,
                      std::shared_ptr<MeetingPiSession> session, std::uint64_t generation);

}  // namespace meeting_pi

namespace meeting_pi::commands {

boost::asio::awaitable<Result<std::string>> meeting_pi_prompt(
    ipc::CallingWindow window, std::shared_ptr<MeetingPiState> state, std::string meeting_id,
    std::string journal_id, std::string request_id, std::string prompt,
    std::optional<std::string> action, std::optional<std::string> user_instruction,
    std::optional<std::string> output_language,
    std::optional<std::vector<std::string>> images_base64, std::optional<std::string> user_name,
    std::optional<std::string> account_name);

boost::asio::awaitable<Result<SyncReply>> meeting_pi_sync(
    ipc::CallingWindow window, std::shared_ptr<MeetingPiState> state, std::string meeting_id,
    std::string journal_id, std::uint64_t from_offset, bool replace,
    std::optional<std::vector<std::string>> owned_event_ids, std::optional<std::string> mode_id);

}  // namespace meeting_pi::commands

/*
 * Switches the meeting being recorded together with the number its next new voice gets, and
 * settles queued speaker links. The meeting command reads the number on the blocking pool, then
 * hands it to apply_meeting, which updates the service's atomic counter first and the meeting id
 * last. A number that cannot be read becomes 1.
 */
#include "speaker_diarization/commands.h"

#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "db/user_db/connection.h"
#include "db/user_db/speaker_links.h"
#include "logging/logging.h"
#include "speaker_diarization/links.h"

namespace speaker_diarization::commands {
namespace {

DiarizationService& service_of(const State& state) {
  return state.service != nullptr ? *state.service : service();
}

}  // namespace

std::uint32_t first_free_voice(const AppHandle& handle, const std::string& meeting_id) {
  if (handle.host == nullptr) return 1;
  Result<std::uint32_t> n = db::user_db::connection::with_user_read_conn(
      *handle.host, [&](platform::sqlite::Connection& connection) {
        return db::user_db::speaker_links::next_cluster_index_row(connection, meeting_id);
      });
  return n.has_value() ? *n : 1;
}

void apply_meeting(DiarizationService& service, std::optional<std::string> meeting_id,
                   std::uint32_t n) {
  logging::write("[Diarization] set_current_meeting id={} first_voice=R{}",
                 meeting_id.has_value() ? *meeting_id : std::string("(none)"), n);
  std::atomic<std::uint32_t>& next = service.next_voice_number();
  if (!meeting_id.has_value()) {
    // With no meeting, `n` is ignored and numbering restarts at 1.
    next.store(1);
  } else if (service.current_meeting() == meeting_id) {
    // Voices handed out since the meeting began stay reserved.
    std::uint32_t seen = next.load();
    // Raises the counter to `n` but never lowers it: at 5 with n = 3 it stays 5, at 2 with n = 4
    // it becomes 4. A failed exchange reloads `seen`, so a concurrent increase is respected.
    while (seen < n && !next.compare_exchange_weak(seen, n)) {
    }
  } else {
    next.store(n);
  }
  // Comes last because the branch above compares against the previous meeting id.
  service.set_current_meeting(std::move(meeting_id));
}

boost::asio::awaitable<void> set_diarization_meeting_id(std::shared_ptr<State> state,
                                                        std::optional<std::string> meeting_id) {
  std::uint32_t n = 1;
  if (meeting_id.has_value()) {
    // A named local: as a temporary inside the co_await expression, g++ 12
    // freed the lambda's captures twice.
    auto read_n = [handle = state->handle, id = *meeting_id]() -> Result<std::uint32_t> {
      return first_free_voice(handle, id);
    };
    Result<std::uint32_t> read = co_await core::async::run_blocking(std::move(read_n));
    // first_free_voice already turns database errors into 1, so this fallback covers a failure of
    // run_blocking itself.
    n = read.has_value() ? *read : 1;
  }
  apply_meeting(service_of(*state), std::move(meeting_id), n);
}

boost::asio::awaitable<Status> reconcile_diarization_links(std::shared_ptr<State> state) {
  auto settle = [handle = state->handle]() { links::reconcile(handle, true); };
  co_return co_await core::async::run_blocking(
      std::move(settle), core::async::join_error_prefix("reconcile_diarization_links"));
}

}  // namespace speaker_diarization::commands

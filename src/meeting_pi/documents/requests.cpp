/*
 * Turns a request line into a coroutine that sends one message back to the session. The path and
 * kind are copied out of the line, a per-session slot is taken, and the conversion runs on the
 * blocking pool while the coroutine waits under a deadline. The slot is shared by the waiting
 * coroutine and the job, so it is freed only when both have dropped it. Failures along the way
 * become an error text, which ends up in the log line and in a host_error message.
 */
#include "meeting_pi/documents/requests.h"

#include <map>
#include <mutex>
#include <optional>

#include "core/async_deadline.h"
#include "core/blocking_pool.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "meeting_pi/documents/documents.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/session.h"

namespace meeting_pi {
namespace {

constexpr std::string_view busy_text =
    "Meeting Pi is already converting two documents; ask again when one is done";

// Conversions running per session, by the session's address; an entry lives
// only while its count is above zero, and each running conversion keeps its
// session alive, so an address is never reused while counted.
class ConversionSlots {
 public:
  // A session not yet in the map starts at 0. With a limit of 2, the first two calls raise the
  // count to 1 and 2, and a third is refused without changing it. A refused caller must not call
  // give_back.
  bool take(const MeetingPiSession* session) {
    std::lock_guard lock(mutex_);
    std::size_t& count = running_[session];
    if (count >= conversions_per_session) return false;
    ++count;
    return true;
  }
  // Erasing at zero matters because the key is a bare address: a later session could be allocated
  // at the same place and would inherit the old count.
  void give_back(const MeetingPiSession* session) {
    std::lock_guard lock(mutex_);
    const auto found = running_.find(session);
    if (found == running_.end()) return;
    if (--found->second == 0) running_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<const MeetingPiSession*, std::size_t> running_;
};

// One table for the whole process, built on first use. Requests run as separate tasks and slots
// are released from pool threads too, hence the mutex inside.
ConversionSlots& slots() {
  static ConversionSlots value;
  return value;
}

// Holds one slot and the session until the blocking work lets go of it.
class Slot {
 public:
  // Create this only after a successful take, because the destructor gives a slot back
  // unconditionally. Copying is disabled so that one take is matched by one give_back.
  explicit Slot(std::shared_ptr<MeetingPiSession> session) : session_(std::move(session)) {}
  // Runs before session_ is released, so the session still exists while its address is looked up.
  ~Slot() { slots().give_back(session_.get()); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::shared_ptr<MeetingPiSession> session_;
};

// The blocking job's value: the conversion's own outcome, kept apart from the
// job ending abnormally.
struct Converted {
  Result<nlohmann::json> outcome;
};

Result<nlohmann::json> allowed_then_convert(const std::string& path, const std::string& kind,
                                            const std::vector<std::filesystem::path>& roots) {
  // A path that fails the check returns here, before convert runs. The conversion works on the
  // document that the check opened, not on the path text.
  BV_ASSIGN_OR_RETURN(documents::OpenedDocument document, documents::allowed(path, roots));
  return documents::convert(document, kind);
}

// A missing member and one of another type, such as a number for "path", both give nothing, and
// answer then reports the request as invalid.
std::optional<std::string> text_member(const nlohmann::json& line, std::string_view key) {
  if (!line.is_object()) return std::nullopt;
  const auto found = line.find(key);
  if (found == line.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

boost::asio::awaitable<Result<nlohmann::json>> converted(std::shared_ptr<MeetingPiSession> session,
                                                         std::string path, std::string kind,
                                                         std::vector<std::filesystem::path> roots,
                                                         DocumentRequestOptions options) {
  if (!slots().take(session.get())) co_return error(std::string(busy_text));
  // The job gets a copy of this pointer. If the deadline passes, this coroutine ends and drops its
  // own, but the job's copy keeps the slot counted until the conversion finishes.
  auto slot = std::make_shared<Slot>(session);
  auto convert = options.convert ? options.convert : allowed_then_convert;
  auto job = [slot, convert = std::move(convert), path = std::move(path), kind = std::move(kind),
              roots = std::move(roots)]() mutable {
    Converted done{convert(path, kind, roots)};
    // Dropped here rather than whenever the pool destroys the job object, so the slot does not
    // stay taken after the work is done.
    slot.reset();
    return done;
  };
  core::async::Timed<Result<Converted>> timed = co_await core::async::with_deadline(
      core::async::run_blocking(std::move(job)), options.wait_limit);
  // Three layers are unpacked in turn: no value means the deadline passed, an inner error means
  // the job itself ended abnormally, and otherwise the conversion's own result or error is passed
  // on.
  if (!timed.has_value()) co_return error(std::string(documents::too_long_error));
  if (!timed->has_value()) co_return error("document conversion failed");
  co_return std::move((*timed)->outcome);
}

boost::asio::awaitable<void> answer(std::shared_ptr<MeetingPiSession> session, std::string id,
                                    std::optional<std::string> path,
                                    std::optional<std::string> kind,
                                    DocumentRequestOptions options) {
  std::vector<std::filesystem::path> roots = session->document_roots();
  const auto started = std::chrono::steady_clock::now();
  // Stays the answer when path or kind is missing, or the path is longer than 4,096 bytes; no slot
  // is taken then.
  Result<nlohmann::json> outcome = error("document request is invalid");
  if (path && kind && path->size() <= document_path_limit) {
    outcome = co_await converted(session, std::move(*path), std::move(*kind), std::move(roots),
                                 std::move(options));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  const std::string failure =
      outcome.has_value()
          ? std::string()
          : " error=" + std::string(core::utf8::first_chars(outcome.error(), 1'000));
  // Logged before the size check below, so ok describes the conversion and not the message that is
  // sent.
  logging::write("[MeetingPi] document_converted scope={} ok={} ms={}{}", session->scope(),
                 outcome.has_value(), ms, failure);
  nlohmann::json message;
  if (!outcome.has_value()) {
    message = host_error(id, outcome.error());
  } else {
    // The limit applies to the serialized bytes of the result alone, without id and type. A result
    // of exactly 7,864,320 bytes is still sent. The text is written only to be measured, and the
    // tree itself is then moved into the message.
    core::json::Writer writer;
    writer.tree(*outcome);
    if (writer.take().size() > document_result_limit) {
      message = host_error(id, "document too large to read whole; ask for a smaller part");
    } else {
      message = {{"id", id}, {"type", "document_result"}, {"result", std::move(*outcome)}};
    }
  }
  // A worker that is gone or going cannot take the answer; nothing to do then.
  (void)co_await session->send(std::move(message));
}

}  // namespace

void handle_document_request(const std::shared_ptr<MeetingPiSession>& session,
                             const std::string& id, const nlohmann::json& line) {
  handle_document_request(session, id, line, {});
}

void handle_document_request(const std::shared_ptr<MeetingPiSession>& session,
                             const std::string& id, const nlohmann::json& line,
                             DocumentRequestOptions options) {
  (void)core::async::runtime().spawn(answer(session, id, text_member(line, "path"),
                                            text_member(line, "kind"), std::move(options)));
}

}  // namespace meeting_pi

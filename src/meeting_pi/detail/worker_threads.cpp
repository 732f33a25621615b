/*
 * Two detached threads drain a worker's output and error pipes. Each output frame is parsed as
 * JSON and passed to dispatch_worker_message, which completes a pending request, forwards progress
 * to the main side or answers a request of the worker. The first failed Status ends the loop and
 * stops the session. The error thread fills a tail that the crash log quotes, so the output thread
 * waits briefly for that tail to close before it writes the log line.
 */
#include "meeting_pi/detail/worker_threads.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/json.h"
#include "core/thread_name.h"
#include "logging/logging.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/worker_lines.h"

namespace meeting_pi::detail {
namespace {

using nlohmann::json;

// Counted in bytes, so text outside ASCII reaches it with fewer characters.
constexpr std::size_t delta_limit_bytes = 64'000;
constexpr std::size_t cut_chars = 1'000;
constexpr std::size_t stderr_chunk_bytes = 1'024;
constexpr auto exit_wait = std::chrono::milliseconds(200);
constexpr auto exit_poll = std::chrono::milliseconds(20);

// Zero means end of file. A read interrupted by a signal is repeated, so a signal is not taken for
// a broken pipe.
Result<std::size_t> read_fd(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return error("read failed");
  }
}

Status emit(const Links& links, const json& payload, std::string_view failure) {
  std::string text;
  // dump() throws when a string holds invalid UTF-8. Caught here, it becomes the caller's failure
  // text; an exception that left the detached reader thread would end the process.
  try {
    text = payload.dump();
  } catch (const json::exception&) {
    return error(std::string(failure));
  }
  if (!links.emit_to_main(text)) return error(std::string(failure));
  return {};
}

// Bad bounds and a failed journal read are answered with a host error under the same id, so the
// conversation goes on. Only a failure to post the answer is returned, and that ends it.
Status handle_read_request(const Links& links, const std::shared_ptr<MeetingPiSession>& session,
                           const std::string& id, const json& line) {
  Result<ReadBounds> bounds = read_request_bounds(line);
  if (!bounds) return session->post(host_error(id, bounds.error()));
  Result<json> delta =
      links.read_journal_delta(session->meeting_id(), session->journal_id(), bounds->from_offset,
                               bounds->max_bytes, session->kind());
  if (!delta) return session->post(host_error(id, delta.error()));
  return session->post(json{{"id", id}, {"type", "read_result"}, {"result", std::move(*delta)}});
}

Status handle_model_request(const Links& links, const std::shared_ptr<MeetingPiSession>& session,
                            const std::string& id, const json& line) {
  // A missing body takes the same path as a refused start: it is logged and sent back to the
  // worker, not treated as a protocol failure.
  Status started = line.contains("body") ? links.start_model_request(session, id, line)
                                         : error("Meeting Pi model body is missing");
  if (started) return {};
  logging::write("[MeetingPi] model_request_refused kind={} scope={} reason={}",
                 kind_text(session->kind()), session->scope(),
                 single_line_cut(started.error(), cut_chars));
  return session->post(host_error(id, started.error()));
}

// A progress line counts only while its id is the active request; others are
// dropped unread.
Status handle_progress(const Links& links, const std::shared_ptr<MeetingPiSession>& session,
                       const std::string& id, std::string_view type, const json& line) {
  // There are two different outcomes here: a failed check ends the conversation, while a false
  // answer drops the line and reading goes on.
  BV_ASSIGN_OR_RETURN(const bool active, session->accepts_event(id));
  if (!active) return {};
  if (type == "step") {
    BV_ASSIGN_OR_RETURN(json event, step_event(id, line));
    return emit(links, event, "Could not emit Meeting Pi step");
  }
  if (type == "text_delta") {
    const auto delta = line.find("delta");
    // A delta of exactly 64,000 bytes passes; one byte more ends the conversation, as does a
    // missing or non-string delta.
    if (delta == line.end() || !delta->is_string() ||
        delta->get_ref<const std::string&>().size() > delta_limit_bytes) {
      return error("Meeting Pi text delta is invalid");
    }
    return emit(links, json{{"requestId", id}, {"type", "text_delta"}, {"delta", *delta}},
                "Could not emit Meeting Pi text");
  }
  // Only "metadata" gets this far, because the dispatcher sends just three types here and the
  // other two have returned. A new progress type needs its own branch above, or it would be read
  // as usage.
  const auto usage = line.find("usage");
  if (usage == line.end()) return error("Meeting Pi usage metadata is missing");
  return emit(
      links, json{{"requestId", id}, {"type", "metadata"}, {"usage", links.sanitize_usage(*usage)}},
      "Could not emit Meeting Pi metadata");
}

// Returns early only when the exit is known and the error tail is closed, so that the log line has
// both. If the worker exits after 30 ms but something keeps its error pipe open, the polling goes
// on to about 200 ms and then returns the exit text without the rest of the tail. With no exit by
// then the answer is "running".
std::string wait_for_worker_exit(MeetingPiSession& session) {
  const auto deadline = std::chrono::steady_clock::now() + exit_wait;
  for (;;) {
    std::optional<std::string> exit = session.try_exit_text();
    if (exit && session.stderr_tail().closed()) return *exit;
    if (std::chrono::steady_clock::now() >= deadline) return exit ? *exit : "running";
    std::this_thread::sleep_for(exit_poll);
  }
}

void read_worker_output(const std::shared_ptr<const Links>& links,
                        const std::shared_ptr<MeetingPiSession>& session,
                        const core::UniqueFd& pipe) {
  // The reader borrows the descriptor number only; the pipe stays owned by the thread's lambda,
  // which resets it after this function returns.
  FrameReader frames(
      [fd = pipe.get()](char* data, std::size_t size) { return read_fd(fd, data, size); });
  std::string failure;
  for (;;) {
    Result<std::optional<std::string>> frame = frames.next();
    if (!frame) {
      failure = frame.error();
      break;
    }
    // An empty optional is the end of the output. It gets a failure text like the other endings,
    // but that text is logged only if the session was not already stopped.
    if (!*frame) {
      failure = "Meeting Pi worker closed its output";
      break;
    }
    Result<core::json::Document> document = core::json::parse(**frame);
    if (!document) {
      failure = "Meeting Pi returned invalid JSON";
      break;
    }
    Status handled = dispatch_worker_message(*links, session, document->root().raw());
    if (!handled) {
      failure = handled.error();
      break;
    }
  }
  // When the session has already been stopped, the end of the output is expected and no crash is
  // reported. Otherwise the exit and the error tail are collected before this function calls
  // stop() itself.
  if (!session->stopped()) {
    const std::string exit = wait_for_worker_exit(*session);
    logging::write("[MeetingPi] worker stopped: {}; exit={}; stderr={}", failure, exit,
                   stderr_text(session->stderr_tail().bytes()));
    links->report_crash(exit_status_tag(exit));
  }
  session->stop();
}

}  // namespace

// The id is checked before the type, so even a log line without a valid id ends the conversation.
// A returned failure is fatal to the session; problems that the worker may survive have to be
// posted back to it and reported here as success.
Status dispatch_worker_message(const Links& links, const std::shared_ptr<MeetingPiSession>& session,
                               const json& line) {
  BV_ASSIGN_OR_RETURN(const std::string id, protocol_id(line));
  const auto type_member = line.find("type");
  if (type_member == line.end() || !type_member->is_string()) {
    return error("Meeting Pi protocol type is invalid");
  }
  const std::string& type = type_member->get_ref<const std::string&>();
  if (type == "log") {
    const auto message = line.find("message");
    if (message == line.end() || !message->is_string()) {
      return error("Meeting Pi log message is invalid");
    }
    logging::write("[MeetingPi] worker kind={} scope={} {}", kind_text(session->kind()),
                   session->scope(),
                   single_line_cut(message->get_ref<const std::string&>(), cut_chars));
    return {};
  }
  if (type == "step" || type == "text_delta" || type == "metadata") {
    return handle_progress(links, session, id, type, line);
  }
  if (type == "result") {
    const auto result = line.find("result");
    // Only an absent member fails; an explicit JSON null is handed on as the result.
    if (result == line.end()) return error("Meeting Pi result is missing");
    return session->complete_pending(id, *result);
  }
  if (type == "error") {
    const auto text = line.find("error");
    if (text == line.end() || !text->is_string()) return error("Meeting Pi error is invalid");
    // The worker's error becomes the outcome of the pending request, cut to one line. It is not a
    // failure of this dispatch, so reading continues if the completion succeeds.
    return session->complete_pending(
        id, error(single_line_cut(text->get_ref<const std::string&>(), cut_chars)));
  }
  if (type == "read_request") return handle_read_request(links, session, id, line);
  if (type == "model_request") return handle_model_request(links, session, id, line);
  if (type == "document_request") {
    // The handler returns no Status here, so a document request cannot end the conversation
    // through this branch.
    links.handle_document_request(session, id, line);
    return {};
  }
  return error("Meeting Pi returned an unsupported message");
}

void start_output_reader(std::shared_ptr<const Links> links,
                         std::shared_ptr<MeetingPiSession> session, core::UniqueFd stdout_pipe) {
  std::thread([links = std::move(links), session = std::move(session),
               pipe = std::move(stdout_pipe)]() mutable {
    core::thread_name::set_current("meeting-pi-out");
    read_worker_output(links, session, pipe);
    // The pipe is closed before this thread gives up its share of the session.
    pipe.reset();
    session.reset();
  }).detach();
}

// This thread holds the tail but not the session, so a lingering error pipe does not keep the
// session alive.
void start_stderr_reader(std::shared_ptr<StderrTail> tail, core::UniqueFd stderr_pipe) {
  std::thread([tail = std::move(tail), pipe = std::move(stderr_pipe)]() mutable {
    core::thread_name::set_current("meeting-pi-err");
    char chunk[stderr_chunk_bytes];
    for (;;) {
      Result<std::size_t> got = read_fd(pipe.get(), chunk, sizeof chunk);
      if (!got || *got == 0) break;
      tail->append(std::string_view(chunk, *got));
    }
    // Reached on end of file and on a read error alike; wait_for_worker_exit() relies on it to
    // stop waiting early.
    tail->close();
    pipe.reset();
  }).detach();
}

}  // namespace meeting_pi::detail

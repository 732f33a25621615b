#include "mcp_server/stdio/loop.h"

#include <condition_variable>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

#include "core/json.h"
#include "core/utf8.h"
#include "mcp_server/stdio/messages.h"

namespace mcp_server::stdio {
namespace {

namespace asio = boost::asio;

// The forwards still running, so that the end of input can wait for them.
class ForwardSet {
 public:
  // Held by one forward; its destruction (the forward's end, or its frame
  // destroyed unfinished) counts it out.
  class Ticket {
   public:
    explicit Ticket(ForwardSet& set) : set_(&set) {}
    Ticket(Ticket&& other) noexcept : set_(std::exchange(other.set_, nullptr)) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (set_ != nullptr) set_->finished();
    }

   private:
    ForwardSet* set_;
  };

  Ticket enter() {
    const std::lock_guard lock(mutex_);
    ++running_;
    return Ticket(*this);
  }

  void wait_all() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    const std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // guarded by mutex_
};

// Runs a forward that `ticket` counts in the set until the frame ends.
asio::awaitable<void> counted_forward(Message message, Link& link, Output& output,
                                      Diagnostics& diagnostics,
                                      [[maybe_unused]] ForwardSet::Ticket ticket) {
  try {
    co_await forward(std::move(message), link, output, diagnostics);
  } catch (const std::exception& failure) {
    diagnostics.line(failure.what());
  }
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

void Output::write(const std::vector<std::string>& messages) {
  const std::lock_guard lock(mutex_);
  for (const std::string& message : messages) {
    out_ << one_line(message);
    out_.clear();
    out_.put('\n');
    out_.clear();
  }
  out_.flush();
  out_.clear();
}

Message read_message(std::string line) {
  Message message;
  // The strict reader's depth limit bounds the dump of the id below; a line it
  // refuses is no JSON here.
  const Result<core::json::Document> document = core::json::parse(line);
  static const nlohmann::json none;
  const nlohmann::json& parsed = document.has_value() ? document->root().raw() : none;
  if (parsed.is_object()) {
    if (const auto id = parsed.find("id"); id != parsed.end()) {
      message.id_json = id->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (const auto method = parsed.find("method"); method != parsed.end()) {
      message.is_initialize =
          method->is_string() && method->get_ref<const std::string&>() == "initialize";
    }
  }
  message.line = std::move(line);
  return message;
}

std::string_view failure_text(IoError::Kind kind) {
  switch (kind) {
    case IoError::Kind::not_found:
      return not_open_text;
    case IoError::Kind::permission_denied:
      return not_brisvale_text;
    case IoError::Kind::connection_refused:
    case IoError::Kind::other:
      break;
  }
  return unreachable_text;
}

asio::awaitable<void> forward(Message message, Link& link, Output& output,
                              Diagnostics& diagnostics) {
  const std::optional<std::string> sent = link.session();
  std::optional<std::string> first_session = sent;
  std::string first_line = message.line;
  Posted result = co_await link.post(std::move(first_session), std::move(first_line));
  if (result.has_value() && result->status == 404 && !message.is_initialize && sent.has_value()) {
    std::string stale = *sent;
    std::optional<std::string> renewed = co_await link.renew(std::move(stale));
    if (renewed.has_value()) {
      std::string again = message.line;
      result = co_await link.post(std::move(renewed), std::move(again));
    }
  }

  std::vector<std::string> replies;
  if (!result.has_value()) {
    diagnostics.line(result.error().text);
    if (message.id_json.has_value()) {
      replies.push_back(error_reply(*message.id_json, failure_text(result.error().kind)));
    }
  } else {
    const Answer& answer = *result;
    if (answer.session_id.has_value()) link.set_session(*answer.session_id);
    if (is_success(answer.status)) {
      replies = messages_in(answer.body, answer.event_stream);
    } else if (message.id_json.has_value()) {
      replies.push_back(error_reply(*message.id_json, refused_text(answer.status, answer.body)));
    }
  }
  output.write(replies);
}

void proxy_lines(std::istream& in, Output& output, Link& link, core::async::Runtime& runtime,
                 Diagnostics& diagnostics) {
  // Output is written only under its lock: reading must not flush a tied
  // output stream (std::cin is tied to std::cout) from this thread.
  in.tie(nullptr);
  ForwardSet forwards;
  std::string line;
  while (std::getline(in, line)) {
    // A carriage return goes with the line feed it stands before; the last line
    // may end without either.
    if (!in.eof() && line.ends_with('\r')) line.pop_back();
    if (!core::utf8::is_valid(line)) break;
    if (core::utf8::is_blank(line)) continue;
    Message message = read_message(std::move(line));
    line.clear();
    if (message.is_initialize) {
      link.remember_initialize(message.line);
      // Its session must be known before the next message is sent.
      const auto finished =
          runtime.spawn(forward(std::move(message), link, output, diagnostics)).wait();
      if (!finished.has_value()) diagnostics.line(finished.error());
      continue;
    }
    (void)runtime.spawn(
        counted_forward(std::move(message), link, output, diagnostics, forwards.enter()));
  }
  forwards.wait_all();
}

}  // namespace mcp_server::stdio

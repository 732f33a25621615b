// The answer to one page call, shared by both back ends. Replies may come from any
// thread; the response is finished on the main thread exactly once.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/detail/main_queue.h"
#include "platform/desktop/ipc.h"

namespace platform::desktop::detail {

// What goes back to the page for one call.
struct Response {
  unsigned status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  friend bool operator==(const Response&, const Response&) = default;
};

inline constexpr unsigned rejection_status = 400;

Response json_response(std::string json_text);
Response bytes_response(std::vector<std::uint8_t> body);
Response rejection_response(std::string text);

class PendingReply final : public Reply {
 public:
  // Receives the first answer, or nullopt when the reply is destroyed unanswered.
  // Runs on the main thread at most once; never when the loop has ended first
  // (the function is then destroyed on the answering thread).
  using Finish = std::function<void(std::optional<Response>)>;

  PendingReply(std::shared_ptr<MainQueue> queue, Finish finish);
  ~PendingReply() override;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void json(std::string json_text) override;
  void bytes(std::vector<std::uint8_t> body) override;
  void reject(std::string text) override;
  bool is_answered() const { return answered_.load(); }

 private:
  void answer(std::optional<Response> response);

  std::shared_ptr<MainQueue> queue_;
  Finish finish_;  // taken by the one answer that wins answered_
  std::atomic<bool> answered_{false};
};

}  // namespace platform::desktop::detail

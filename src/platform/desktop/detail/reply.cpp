/*
 * Builds the page responses and delivers one per call. The json, bytes and reject methods and the
 * destructor all end in answer(), where an atomic flag picks the first caller; its response then
 * travels to the main thread through the queue.
 */
#include "platform/desktop/detail/reply.h"

#include <utility>

namespace platform::desktop::detail {

Response json_response(std::string json_text) {
  return {200, "application/json", std::vector<std::uint8_t>(json_text.begin(), json_text.end())};
}

Response bytes_response(std::vector<std::uint8_t> body) {
  return {200, "application/octet-stream", std::move(body)};
}

Response rejection_response(std::string text) {
  return {rejection_status, "text/plain; charset=utf-8",
          std::vector<std::uint8_t>(text.begin(), text.end())};
}

PendingReply::PendingReply(std::shared_ptr<MainQueue> queue, Finish finish)
    : queue_(std::move(queue)), finish_(std::move(finish)) {}

PendingReply::~PendingReply() {
  if (!answered_.load()) answer(std::nullopt);
}

void PendingReply::json(std::string json_text) { answer(json_response(std::move(json_text))); }

void PendingReply::bytes(std::vector<std::uint8_t> body) {
  answer(bytes_response(std::move(body)));
}

void PendingReply::reject(std::string text) { answer(rejection_response(std::move(text))); }

void PendingReply::answer(std::optional<Response> response) {
  // exchange returns the old value, so of two racing answers only the one that saw false goes on
  // to move finish_ out. The closure below captures no `this`, because the reply may be gone
  // before it runs.
  if (answered_.exchange(true)) return;
  queue_->run_on_main([finish = std::move(finish_), response = std::move(response)]() mutable {
    finish(std::move(response));
  });
}

}  // namespace platform::desktop::detail

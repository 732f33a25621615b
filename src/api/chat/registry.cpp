#include "api/chat/registry.h"

#include <cctype>

namespace api::chat {

Status validate_chat_stream_request_id(std::string_view id) {
  if (id.size() != 36) return error(std::string(invalid_request_id_text));
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const bool ok =
        hyphen_place ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
    if (!ok) return error(std::string(invalid_request_id_text));
  }
  return {};
}

std::shared_ptr<ChatStreamCancellationRegistry> ChatStreamCancellationRegistry::create(
    const core::clock::Clock& clock) {
  return std::shared_ptr<ChatStreamCancellationRegistry>(new ChatStreamCancellationRegistry(clock));
}

void ChatStreamCancellationRegistry::prune_cancelled_requests() {
  const core::clock::MonoTime cutoff = clock_.monotonic_now() - early_cancel_lifetime;
  while (!cancelled_requests_.empty() && cancelled_requests_.front().recorded < cutoff) {
    cancelled_requests_.pop_front();
  }
}

Result<ChatStreamPermit> ChatStreamCancellationRegistry::start(std::string_view request_id) {
  BV_TRY(validate_chat_stream_request_id(request_id));
  std::lock_guard lock(mutex_);
  if (broken_) return error(std::string(registry_unavailable_text));
  try {
    prune_cancelled_requests();
    for (auto it = cancelled_requests_.begin(); it != cancelled_requests_.end(); ++it) {
      if (it->request_id == request_id) {
        cancelled_requests_.erase(it);
        return error(std::string(request_cancelled_text));
      }
    }
    std::string id(request_id);
    if (active_requests_.contains(id)) return error(std::string(request_active_text));
    auto flag = std::make_shared<CancelFlag>();
    active_requests_.emplace(id, flag);
    return ChatStreamPermit(std::move(id), shared_from_this(), std::move(flag));
  } catch (...) {
    broken_ = true;
    return error(std::string(registry_unavailable_text));
  }
}

Status ChatStreamCancellationRegistry::cancel(std::string_view request_id) {
  BV_TRY(validate_chat_stream_request_id(request_id));
  std::lock_guard lock(mutex_);
  if (broken_) return error(std::string(registry_unavailable_text));
  try {
    prune_cancelled_requests();
    if (const auto found = active_requests_.find(std::string(request_id));
        found != active_requests_.end()) {
      found->second->cancelled.store(true);
      found->second->wake.cancel();
      return {};
    }
    cancelled_requests_.push_back({std::string(request_id), clock_.monotonic_now()});
    while (cancelled_requests_.size() > early_cancel_limit) cancelled_requests_.pop_front();
    return {};
  } catch (...) {
    broken_ = true;
    return error(std::string(registry_unavailable_text));
  }
}

void ChatStreamCancellationRegistry::release(const std::string& request_id) {
  std::shared_ptr<CancelFlag> flag;
  {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    const auto found = active_requests_.find(request_id);
    if (found == active_requests_.end()) return;
    flag = std::move(found->second);
    active_requests_.erase(found);
  }
  flag->wake.cancel();
}

std::size_t ChatStreamCancellationRegistry::early_cancels() const {
  std::lock_guard lock(mutex_);
  return cancelled_requests_.size();
}

std::size_t ChatStreamCancellationRegistry::active() const {
  std::lock_guard lock(mutex_);
  return active_requests_.size();
}

ChatStreamPermit::~ChatStreamPermit() {
  if (registry_ != nullptr) registry_->release(request_id_);
}

boost::asio::awaitable<void> wait_for_chat_cancellation(std::shared_ptr<CancelFlag> flag) {
  co_await flag->wake.cancelled();
}

Status cancel_chat_stream_response(ChatStreamCancellationRegistry& cancellation,
                                   std::string_view request_id) {
  return cancellation.cancel(request_id);
}

}  // namespace api::chat

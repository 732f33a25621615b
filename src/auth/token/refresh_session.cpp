/*
 * Holds the two values as process globals, the counter as an atomic and the device id under a
 * mutex.
 */
#include "auth/token/refresh_session.h"

#include <atomic>
#include <mutex>

namespace auth::token::refresh::session {
namespace {

std::atomic<std::uint64_t> generation{0};

std::mutex device_id_mutex;
std::optional<std::string> device_id_value;  // guarded by device_id_mutex; set once

}  // namespace

std::uint64_t session_generation() { return generation.load(std::memory_order_acquire); }

std::uint64_t raise_session_generation() {
  // fetch_add answers the old value, hence the + 1: from 4 the caller gets 5, its own number even
  // when two threads raise at once.
  return generation.fetch_add(1, std::memory_order_acq_rel) + 1;
}

bool set_device_id(std::string id) {
  std::lock_guard lock(device_id_mutex);
  if (device_id_value.has_value()) return false;
  device_id_value = std::move(id);
  return true;
}

std::optional<std::string> device_id() {
  std::lock_guard lock(device_id_mutex);
  return device_id_value;
}

}  // namespace auth::token::refresh::session

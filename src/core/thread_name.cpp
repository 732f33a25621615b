#include "core/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace core::thread_name {
namespace {

std::atomic<std::uint64_t> next_id{1};
thread_local std::string name;
thread_local std::uint64_t id = 0;

}  // namespace

void set_current(std::string_view new_name) {
  name.assign(new_name);
  // The entry thread's kernel name is the process name that ps and pgrep show:
  // leave it alone.
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return;
  // The kernel keeps 15 bytes and a NUL; the full name lives in `name`.
  const std::string short_name(new_name.substr(0, 15));
  pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string current() { return name.empty() ? std::string("unnamed") : name; }

std::uint64_t current_id() {
  if (id == 0) id = next_id.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace core::thread_name

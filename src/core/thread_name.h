// Names and numbers for threads, kept by us because Linux keeps only 15 bytes of
// a thread's name. Every thread gets a process-unique number the first time it
// asks (the entry thread asks first, so it is 1); a name is set once by the code
// that starts the thread. Safe from any thread; never blocks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace core::thread_name {

// Sets the calling thread's full name (and the kernel's 15-byte form of it).
void set_current(std::string_view name);

// The calling thread's full name, or "unnamed" when it has none.
std::string current();

// The calling thread's process-unique number, starting at 1.
std::uint64_t current_id();

// Starts a thread that carries `name` from its first instruction.
template <class F>
std::thread spawn(std::string name, F&& body) {
  return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
    set_current(name);
    body();
  });
}

}  // namespace core::thread_name

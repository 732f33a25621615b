// The assist bar's pointer hold: while the page holds the pointer (a drag or a
// menu that reaches past the bar's controls), click-through keeps the bar taking
// clicks. The hold is one process-wide deadline: the set_main_pointer_hold
// command writes it on the main thread and the click-through watch reads it on
// its own thread. Nothing blocks and nothing fails.
#pragma once
#include <cstdint>

namespace window::pointer_hold {

// How long a hold keeps the assist bar taking clicks after the page asked.
inline constexpr std::uint64_t pointer_hold_ms = 1500;

// Milliseconds since the first time this clock was read (monotonic).
std::uint64_t pointer_clock_ms();

// The hold deadline on pointer_clock_ms(); 0: no hold. A deadline that has passed
// is not cleared: readers compare it with the clock.
std::uint64_t pointer_hold_until_ms();

// set_main_pointer_hold: a hold of pointer_hold_ms from now, or none.
void set_main_pointer_hold(bool held);
// The same at the clock reading `now_ms`.
void set_main_pointer_hold_at(bool held, std::uint64_t now_ms);

}  // namespace window::pointer_hold

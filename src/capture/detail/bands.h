// Horizontal bands of an image worked on by a few threads at once: the shrink
// and the colour conversion of large screenshots. Each band reads what it needs
// and writes only its own rows, so the bands need no locking; or a few threads
// that take rows from a shared counter as they go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace capture::bands {

// How many bands an image of `pixels` (work) and `rows` (output rows) is cut
// into: one per half megapixel, at most four and at most the processor count.
std::uint32_t count_for(std::size_t pixels, std::uint32_t rows);

// Calls work(first, end) for `count` consecutive ranges covering [0, rows),
// every boundary a multiple of `align`. The first range runs on the calling
// thread, the others on threads of their own (or on the calling one where a
// thread cannot be started); returns when all are done, then throws the first
// band's exception if any band threw.
void run(std::uint32_t rows, std::uint32_t count, std::uint32_t align,
         const std::function<void(std::uint32_t, std::uint32_t)>& work);

// Calls work() on `count` threads at once (at least one), the calling one
// among them, for work the calls share out among themselves as they go (so a
// thread the system holds back leaves its part to the others); returns and
// throws like run().
void run_shared(std::uint32_t count, const std::function<void()>& work);

}  // namespace capture::bands

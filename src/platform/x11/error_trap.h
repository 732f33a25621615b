// Trapping X request errors on one connection. Xlib reports request errors to one
// process-wide handler, which GDK also replaces now and then. trapped() installs
// ours for the duration of some requests: it keeps the first error code caused on
// the given connection and hands every other display's error to the handler it
// replaced. One trap runs at a time in the whole process, so two modules that
// trap never restore each other's handler out of order.
#pragma once
#include <functional>

struct _XDisplay;

namespace platform::x11 {

// Runs `requests` on `display` and answers the first X error code they caused (0
// for none): pending requests are answered (XSync) before the trap is set, and the
// new ones are flushed and answered inside it. Blocks on the server's replies.
int trapped(_XDisplay* display, const std::function<void()>& requests);

// The same without those two round trips, for requests that each wait for
// their own reply (an error then comes back in the reply's place) on a
// connection with nothing else outstanding (every earlier request answered).
int trapped_answered(_XDisplay* display, const std::function<void()>& requests);

}  // namespace platform::x11

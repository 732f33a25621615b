// The one lock of the update steps that touch the saved files: a prepare (which
// may clear and download them) and an apply (which stages them and hands them
// over) never run at the same time, and two applies never stage one folder
// together.
#pragma once
#include "core/async_mutex.h"

namespace updates::self_update::detail {

// Lives for the whole process.
core::async::Mutex& update_lock();

}  // namespace updates::self_update::detail

// Opening the retrieval store for whoever is signed in, and forgetting it.
//
//   ensure_rag_for_current_user   every retrieval command body runs it first:
//                                 a fast path when the store is open for the
//                                 signed-in user, otherwise (under one lock, so
//                                 concurrent callers open once) a reset and the
//                                 store initialisation for that user
//   reset_rag_state               sign-out's teardown step: stops the folder
//                                 watchers, empties the snapshot cache, closes
//                                 the store and forgets the held key (every
//                                 initialisation starts with the same steps but
//                                 keeps the key it is about to use)
//
// Threads: any thread; ensure blocks on the file, so call it from blocking-pool
// workers. Errors are the initialisation's texts ("Unauthorized" when nobody is
// signed in).
#pragma once
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"

namespace rag::commands {

Status ensure_rag_for_current_user(const db::user_db::host::Host& host);
// The same with the process's host.
Status ensure_rag_for_current_user();

// The store is open and initialised for exactly `uid`.
bool rag_ready_for(std::string_view uid);

void reset_rag_state();

}  // namespace rag::commands

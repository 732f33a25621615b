// Which meeting's transcript is being indexed for retrieval: the one slot that
// the meeting-session commands (commands.h) move. A start for a new meeting stops
// the indexer of a stale one first; an end empties the slot whatever meeting it
// served. The slot holds only the meeting id for now: the retrieval indexer that
// will work behind it (a worker fed through a bounded channel of 100 transcript
// turns, flushed and joined on stop) comes with the retrieval subsystem, and its
// start and stop go where the comments in meeting_indexer.cpp say.
//
// Log lines: "[Indexer] start_for_meeting({}) — already running, no-op",
// "[Indexer] start_for_meeting({}) — stopping stale indexer for {}", "[Indexer]
// started for meeting {}", "[Indexer] stop() called with no active indexer
// (no-op)", "[Indexer] stopping for meeting {}".
//
// Threads: start_for_meeting and stop are coroutines for any strand; an async
// lock held for a whole start or stop makes concurrent calls change the slot one
// at a time (the last start to take it decides). Neither fails.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace db::backend::meeting_indexer {

// Leaves an indexer of the same meeting (byte-equal id) untouched; otherwise
// stops the one running and starts one for `meeting_id`.
boost::asio::awaitable<void> start_for_meeting(std::string meeting_id);

// Stops the indexer, whichever meeting it serves; a no-op when none runs.
boost::asio::awaitable<void> stop();

// The meeting whose indexer runs, if any.
std::optional<std::string> active_meeting();

}  // namespace db::backend::meeting_indexer

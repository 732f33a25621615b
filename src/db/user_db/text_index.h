// Upkeep of the keyword search's text index (meeting_text_index). Its documents
// are keyed on the rowids of the rows holding the text, which SQLite does not
// keep across every copy of a file (a dump and reload, a recovery, an export
// renumbers rows without an INTEGER PRIMARY KEY); the index would then point
// at the wrong rows and the search would silently miss meetings.
//
// Every such copy, like VACUUM and every schema change, gives the file a new
// schema version, so the index is checked against it at open: a version other
// than the one recorded at the last check rebuilds the index from the rows, in
// one write transaction, and records the version. Schema changes are rare (a
// migration), so the rebuild runs about once per upgrade.
//
// Blocks on the database: call it on a blocking-pool worker, under the file's
// open lock. Failure: the database's own error text; the index and the record
// are then left as they were.
#pragma once
#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::text_index {

enum class Check { current, rebuilt };

// Rebuilds the index when the file's schema version differs from the recorded one.
Result<Check> check_at_open(platform::sqlite::Connection& connection);

}  // namespace db::user_db::text_index

// The one-time merge of a legacy retrieval file ("rag.db", plain or keyed with
// the user's database key as SQLCipher passphrase) into the store's connection:
// its `conversations` rows become rag_entries rows (rowids and ids kept, the
// provenance derived from the row) with their vectors, its mode-file rows are
// carried over, the counts are checked and the file is retired as
// "rag.db.merged.bak". Safe to run again after a failure: rows already merged
// are skipped (a vector row is written only for an entry the run inserted) and
// so are mode-file rows already carried over.
//
// Blocking file I/O and a key derivation; runs inside the store initialisation,
// before the connection is published.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace rag::legacy_merge {

// Errors: "open legacy rag.db: {}", "key legacy rag.db: {}", "read legacy
// conversations: {}", the database's own text, "merge verify failed:
// rag_entries={} < legacy conversations={}; legacy file kept", "retire legacy
// rag.db: {}".
Status merge_legacy_rag_db_into(platform::sqlite::Connection& current,
                                const std::filesystem::path& legacy_path, std::string_view key);

// Carries the legacy mode_files rows over (none when the legacy file has no
// such table).
Status copy_mode_files(platform::sqlite::Connection& legacy, platform::sqlite::Connection& current);

}  // namespace rag::legacy_merge

// Where journals live and the small file operations on their folder: the
// journal folder "meeting-context" in the application's cache folder (0700),
// one file per journal named by the SHA-256 of its key (0600), the folder's
// size, removal, and the owner scope of the signed-in user that keys them.
// Errors are the texts the interface sees; nothing here logs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "meeting_context/app.h"

namespace meeting_context {

// Creates the folder with its parents and sets it to 0700, every call.
Result<std::filesystem::path> journal_directory(const App& app);

// owner scope ":" meeting id ":" journal id.
std::string journal_key(std::string_view owner_scope, std::string_view meeting_id,
                        std::string_view journal_id);
// The folder joined with hex SHA-256 of the key and ".md".
std::filesystem::path journal_path(const std::filesystem::path& folder, std::string_view key);

// The summed sizes of the regular files directly in the folder (symbolic links
// and sub-folders do not count), saturating.
Result<std::uint64_t> directory_bytes(const std::filesystem::path& folder);

// A missing file counts as removed.
Status remove_journal_file(const std::filesystem::path& path);

// Lower-case hex SHA-256 of a user id.
std::string owner_scope_of(std::string_view user_id);
// The owner scope of the signed-in user, or the sign-in check's error.
Result<std::string> current_user_scope(const App& app);
// Success when the signed-in user's scope equals `owner_scope`; "Unauthorized"
// when it differs; the sign-in check's error when nobody is signed in.
Status verify_user_scope(const App& app, std::string_view owner_scope);

}  // namespace meeting_context

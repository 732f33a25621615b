// The development store file and the private folder it lives in.
//
// Format: one compact JSON object whose keys are the service name, the character
// U+0001 and the account name joined together, and whose values are the item
// values as JSON strings, keys in ascending byte order:
//   {"io.brisvale.brisvale.ba7816bf\u0001google_oauth_tokens":"{...}"}
//
// The folder may sit in a place other users can write to (the system's temporary
// folder), so nothing found there is trusted unless it is ours: the folder must be
// a real folder (not a symbolic link) owned by this process's user, and it is made
// owner-only (0700); files are opened without following symbolic links and used
// only when they are regular files owned by this user; writes are atomic and the
// file is owner-only (0600) before it holds a byte.
//
// Threads: any. read() and write() do not lock; the back end of
// open_file_store() (secrets.h) takes file_lock() around each of its operations
// (read, or read, change and write), which serialises them within the process
// but not against other processes. Blocking file I/O.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform::secrets::file_store {

// "<service>\x01<account>".
std::string key(std::string_view service, std::string_view account);

// The items of the file. Missing, unreadable, not ours, a symbolic link, in a
// folder that is not ours, or not a JSON object of string values: no items.
std::map<std::string, std::string> read(const std::filesystem::path& path);

// Replaces the file with `items`: the parent folder is made private
// (ensure_private_dir) and the file written atomically, mode 0600. Errors are the
// system's reason naming the path.
Status write(const std::filesystem::path& path, const std::map<std::string, std::string>& items);

// Creates `dir` (and missing parents) owner-only, or checks an existing one: it
// must be a folder, not a symbolic link, owned by this user; its mode is then set
// to 0700. Errors: "{path} is not a folder", "{path} is a symbolic link",
// "{path} belongs to another user", or the system's reason.
Status ensure_private_dir(const std::filesystem::path& dir);

// Whether `dir` is a folder (not a symbolic link) owned by this user that no one
// else can write to, so that files found in it were put there by this user.
bool is_trusted_dir(const std::filesystem::path& dir);

// The content of `file` when it is a regular file owned by this user, inside a
// trusted folder, read without following a symbolic link; otherwise nothing.
std::optional<std::string> read_trusted_file(const std::filesystem::path& file);

// The process-wide lock the file back end holds around every use of a store file.
std::mutex& file_lock();

}  // namespace platform::secrets::file_store

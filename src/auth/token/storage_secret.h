// The item layer of auth::token::storage::secret: the token store and the two
// writers of the database key item keep their secrets as named text items,
// addressed by a service name and an item name, through these calls.
//
// Where items go is decided afresh at every operation:
//   - the store set with set_store_override(), when a test set one;
//   - in a development build, the development store file
//     "<temp>/brisvale-harness/credentials.json" when BRISVALE_DEV_CREDENTIAL_STORE,
//     trimmed of white space, is exactly "file", or else when the marker file
//     "<temp>/brisvale-harness/credential-store", trimmed the same way, holds
//     exactly "file" (file_store());
//   - otherwise the desktop's Secret Service (platform/secrets/secrets.h).
// The first time in a process the file store is chosen, "[credentials]
// store=file (dev)" is logged. The harness folder lies in the shared temporary
// folder, so the marker is believed, and the store file used, only when the folder
// and the file are this user's own (platform/secrets/file_store.h); the store file
// is written owner-only, atomically.
//
// Error texts are the store's own ("No matching entry found in secure storage",
// "Couldn't access platform secure storage: {}", "Platform secure storage
// failure: {}", "Password cannot be UTF-8 encoded"; for the file store "no entry"
// and the system's reason). delete_password_if_exists() counts an absent item as
// success; it decides that from the kind of the failure, never from its wording.
//
// Threads: any. Every call blocks until the store answers. The file store's lock
// is taken inside the token store's lock, never the other way round.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "platform/secrets/secrets.h"

namespace auth::token::storage::secret {

inline constexpr std::string_view harness_folder_name = "brisvale-harness";
inline constexpr std::string_view marker_file_name = "credential-store";
inline constexpr std::string_view store_file_name = "credentials.json";
inline constexpr std::string_view switch_variable = "BRISVALE_DEV_CREDENTIAL_STORE";

// The store file's path when the development file store is chosen, for the given
// environment, build kind and temporary folder; otherwise nothing.
std::optional<std::filesystem::path> file_store(const core::env::Env& env, bool dev_build,
                                                const std::filesystem::path& temp_dir);
// The same for this process: its environment, dev_build() and the system's
// temporary folder.
std::optional<std::filesystem::path> file_store();

// The store every item operation of this process uses right now (see above).
std::shared_ptr<platform::secrets::Store> current_store();

Result<std::string> get(std::string_view service, std::string_view item);
// Creates the item or replaces its value.
Status set(std::string_view service, std::string_view item, std::string_view value);

// The development store file's items (empty when missing, unreadable, not this
// user's or not a JSON object of strings), and its replacement.
std::map<std::string, std::string> read(const std::filesystem::path& path);
Status write(const std::filesystem::path& path, const std::map<std::string, std::string>& items);

// Routes every item operation of the process to `store`; null restores the rule
// above. For tests of the modules that keep items.
void set_store_override(std::shared_ptr<platform::secrets::Store> store);

}  // namespace auth::token::storage::secret

namespace auth::token::storage {

// Deletes the item; success also when there was none.
Status delete_password_if_exists(std::string_view service, std::string_view item);
// The same against a given store.
Status delete_if_exists(platform::secrets::Store& store, std::string_view service,
                        std::string_view item);

}  // namespace auth::token::storage

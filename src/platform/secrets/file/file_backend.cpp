// The development store as a secrets::Store: every operation holds the
// process-wide file lock around its read (and its change and write), so writers
// in this process never lose each other's items.
#include <mutex>
#include <utility>

#include "platform/secrets/file_store.h"
#include "platform/secrets/secrets.h"

namespace platform::secrets {
namespace {

constexpr std::string_view no_entry_text = "no entry";

Error not_found() { return Error{Error::Kind::not_found, std::string(no_entry_text)}; }

// Keeps only the path and no items in memory, so each operation reads the file afresh.
class FileStore final : public Store {
 public:
  explicit FileStore(std::filesystem::path path) : path_(std::move(path)) {}

  Outcome<std::string> get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(file_store::file_lock());
    std::map<std::string, std::string> items = file_store::read(path_);
    const auto it = items.find(file_store::key(service, account));
    if (it == items.end()) return std::unexpected(not_found());
    return std::move(it->second);
  }

  Outcome<void> set(std::string_view service, std::string_view account,
                    std::string_view value) override {
    // Taken before the read and held through the write, because the write replaces the whole file:
    // two calls that read the same map would each write it back without the other's item.
    std::lock_guard lock(file_store::file_lock());
    std::map<std::string, std::string> items = file_store::read(path_);
    items[file_store::key(service, account)] = std::string(value);
    return written(file_store::write(path_, items));
  }

  Outcome<void> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(file_store::file_lock());
    std::map<std::string, std::string> items = file_store::read(path_);
    // A count of 0 means the key was absent; returning here leaves the file unwritten.
    if (items.erase(file_store::key(service, account)) == 0) return std::unexpected(not_found());
    return written(file_store::write(path_, items));
  }

 private:
  // Turns any write error into Kind::failure and keeps its message, so callers can tell it from
  // not_found.
  static Outcome<void> written(Status status) {
    if (!status.has_value()) {
      return std::unexpected(Error{Error::Kind::failure, std::move(status).error()});
    }
    return {};
  }

  const std::filesystem::path path_;
};

}  // namespace

// Does not touch the file. Each call makes a separate store, yet stores on one path still exclude
// each other, since the lock is process-wide.
std::shared_ptr<Store> open_file_store(std::filesystem::path path) {
  return std::make_shared<FileStore>(std::move(path));
}

}  // namespace platform::secrets

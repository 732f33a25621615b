// The model file that last failed to load, remembered by what identifies its
// content on disk (device, inode, size, modification and change times), so a
// loader asked again for the same unchanged file answers the same error without
// reading it: a broken file of 100 MB would otherwise be read and parsed again
// on every attempt (every 400 ms diarization window, for one). A file that is
// replaced, rewritten or touched is tried again.
//
// Threads: any; one mutex guards the remembered failure. identify() reads file
// metadata only.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace platform::onnx {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now (links followed); nothing when its
// metadata cannot be read.
std::optional<FileIdentity> identify(const std::string& path);

class FailedLoad {
 public:
  // The error of the remembered failure when it was for this path and this
  // identity; nothing otherwise.
  std::optional<std::string> recall(const std::string& path, const FileIdentity& identity) const;
  // Replaces the remembered failure.
  void remember(const std::string& path, const FileIdentity& identity, std::string error);
  void forget();

 private:
  struct Entry {
    std::string path;
    FileIdentity identity;
    std::string error;
  };
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;  // guarded by mutex_
};

}  // namespace platform::onnx

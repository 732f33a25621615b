/*
 * Takes a file's identity from a single stat call and keeps one failed load under a mutex.
 * remember() overwrites the entry whatever path it held, and recall() answers only while path and
 * identity both still match it.
 */
#include "platform/onnx/failed_load.h"

#include <sys/stat.h>

namespace platform::onnx {
namespace {

std::int64_t nanoseconds(const timespec& t) {
  // The cast comes first so the multiplication runs in 64 bits; 2 s and 5 ns give 2'000'000'005.
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> identify(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{.device = st.st_dev,
                      .inode = st.st_ino,
                      .size = static_cast<std::int64_t>(st.st_size),
                      .modified_ns = nanoseconds(st.st_mtim),
                      .changed_ns = nanoseconds(st.st_ctim)};
}

std::optional<std::string> FailedLoad::recall(const std::string& path,
                                              const FileIdentity& identity) const {
  std::lock_guard lock(mutex_);
  if (!entry_ || entry_->path != path || entry_->identity != identity) return std::nullopt;
  return entry_->error;
}

void FailedLoad::remember(const std::string& path, const FileIdentity& identity,
                          std::string error) {
  std::lock_guard lock(mutex_);
  entry_ = Entry{.path = path, .identity = identity, .error = std::move(error)};
}

void FailedLoad::forget() {
  std::lock_guard lock(mutex_);
  entry_.reset();
}

}  // namespace platform::onnx

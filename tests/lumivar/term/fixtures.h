// Helpers for tests on real terminal tabs: a frame recorder for a tab's view,
// condition waits with a generous bound, and private folders.
#pragma once
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumivar/term/session.h"

namespace term_test {

// Generous bound for what a real shell must do.
inline constexpr std::chrono::seconds must_happen_within{30};

// Polls `condition` until it holds or the bound passes; answers whether it held.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + must_happen_within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Records the frames a view receives. The sink shares the record, so a tab's
// threads may still deliver after the test's Frames is gone.
class Frames {
 public:
  lumivar::term::Sink sink() {
    return [record = record_](const lumivar::term::TermMessage& m) {
      std::lock_guard lock(record->mutex);
      if (m.type == lumivar::term::TermMessage::Type::exit) {
        ++record->exits;
      } else {
        record->text += m.data;
      }
    };
  }
  std::string text() const {
    std::lock_guard lock(record_->mutex);
    return record_->text;
  }
  int exits() const {
    std::lock_guard lock(record_->mutex);
    return record_->exits;
  }
  bool saw(const std::string& needle) const {
    return eventually([&] { return text().find(needle) != std::string::npos; });
  }

 private:
  struct Record {
    std::mutex mutex;
    std::string text;  // guarded by mutex
    int exits = 0;     // guarded by mutex
  };
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// A private folder, removed with everything in it.
struct Folder {
  std::filesystem::path path;
  Folder() {
    char name[] = "/tmp/h5-term-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace term_test

// Every test program runs with a home of its own. Before main(), HOME and the
// XDG config, data, cache and state folders point into a fresh folder under the
// temporary folder (the run's scratch when tools/test.sh runs the suite), which
// the process that made it removes when it exits. So nothing a test does - nor
// code under test that falls back to $HOME - lands in the real user's folders,
// whatever starts the program. XDG_RUNTIME_DIR, the display and the session bus
// are kept: the sound server and the bus live there. A test that needs other
// folders sets them itself, as before.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

struct ScratchHome {
  fs::path root;
  pid_t owner = 0;
};

ScratchHome& scratch() {
  static auto* const home = new ScratchHome();  // outlives every static user
  return *home;
}

// A forked child (a death test, a spawned helper before exec) that exits
// normally leaves its parent's folder alone.
void remove_scratch() {
  const ScratchHome& home = scratch();
  if (home.owner != ::getpid() || home.root.empty()) return;
  std::error_code ignored;
  fs::remove_all(home.root, ignored);
}

[[maybe_unused]] const bool made = [] {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "bv-test-home.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  const fs::path root = pattern;
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"HOME", "home"},
                 {"XDG_CONFIG_HOME", "config"},
                 {"XDG_DATA_HOME", "data"},
                 {"XDG_CACHE_HOME", "cache"},
                 {"XDG_STATE_HOME", "state"}};
  for (const auto& [variable, folder] : folders) {
    fs::create_directories(root / folder, ec);
    ::setenv(variable, (root / folder).c_str(), 1);
  }
  scratch() = {root, ::getpid()};
  std::atexit(remove_scratch);
  return true;
}();

}  // namespace

// Runs the real executable: it starts, writes its log, and exits with status 0
// on each stop signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Polls until the file holds `needle`; bounded so a broken build fails instead of hanging.
bool wait_for_text(const fs::path& path, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(entry, starts_logs_and_exits_cleanly_on_each_stop_signal) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string templ = (fs::temp_directory_path() / "entry-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    const fs::path dir = templ;

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("BRISVALE_LOG=")) continue;
      env_strings.push_back(entry);
    }
    env_strings.push_back("XDG_DATA_HOME=" + dir.string());
    env_strings.push_back("BRISVALE_LOG=1");
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = BRISVALE_EXE;
    char* argv[] = {exe.data(), nullptr};

    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    const fs::path log = dir / "Brisvale" / "logs" / "brisvale.log";
    ASSERT_TRUE(wait_for_text(log, "[startup] started pid=" + std::to_string(pid)));
    const std::string text = read_file(log);
    EXPECT_NE(text.find("[diagnostics] session_start version="), std::string::npos) << text;
    EXPECT_NE(text.find(" thread:main ThreadId(1)] "), std::string::npos) << text;

    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(read_file(log).find("[startup] stopping on signal " + std::to_string(sig)),
              std::string::npos);
    fs::remove_all(dir);
  }
}

}  // namespace

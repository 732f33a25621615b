/*
 * Sets up a host with a temporary data folder and a fixed user, and supplies the helpers the
 * workspace tests share.
 */
#include "mode_files/context_workspace/workspace_fixture.h"

#include <sys/stat.h>

#include <atomic>

namespace workspace_test {

Scratch::Scratch() {
  host_.local_data_dir = app_data();
  host_.signed_in_uid = [] { return Result<std::string>("user-1"); };
}

std::filesystem::path Scratch::user_folder() const {
  // printf %s adds no newline, so exactly the bytes of "user-1" are hashed.
  std::string hash = test_support::command_output("printf %s user-1 | sha256sum | cut -c1-64");
  while (!hash.empty() && hash.back() == '\n') hash.pop_back();
  return app_data() / "mode-context" / hash;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // A missing path gives 0, which matches none of the modes the tests expect.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string fresh_mode_id(const std::string& stem) {
  static std::atomic<int> next{0};
  return stem + "-" + std::to_string(next++);
}

}  // namespace workspace_test

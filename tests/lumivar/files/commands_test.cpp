// The file browser's commands as the interface calls them: through the
// application's rows (keys, kinds, JSON or raw-byte answers, rejection texts).
#include "lumivar/files/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/files/media.h"
#include "runtime/command_groups/lumivar_files.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using Files = ipc::Dispatcher<runtime::command_groups::LumivarFilesCommands>;

// Each test gets its own started runtime, an empty temporary folder and cleared media tokens, so a
// case can't see files or tokens left by another.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override { runtime_.start(); }
  // Tokens are kept outside the fixture, so one issued through fs_media_url would otherwise
  // outlive its test.
  void TearDown() override { lumivar::media::forget_all(); }

  // Routes one command as the interface would and blocks until it is answered. The reply comes
  // back as one line whose first word is its kind: json, bytes or reject.
  std::string call(std::string command, std::string payload = "{}") {
    auto reply = std::make_shared<router_test::FakeReply>();
    const ipc::CallContext context{nullptr, &runtime_};
    EXPECT_TRUE(
        Files::route(router_test::call(std::move(command), std::move(payload)), reply, context));
    return reply->wait();
  }
  // The path is pasted in without JSON escaping, so it must hold no quote or backslash. Extra
  // members bring their own leading comma: ,"maxBytes":1 gives {"path":"/.../a.txt","maxBytes":1}.
  std::string path_arg(const fs::path& path, std::string extra = "") const {
    return R"({"path":")" + path.string() + "\"" + extra + "}";
  }

  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  test_support::TempDir dir_{"bv-lumivar-commands"};
  // Canonical because the answers are compared as text with full paths, and a temporary folder may
  // be reached through a link. It is initialised from dir_, so it must stay declared after it.
  fs::path root_ = fs::canonical(dir_.path());
};

TEST_F(FileCommands, answer_records_bytes_and_error_texts) {
  test_support::write_file(root_ / "a.txt", "hi");
  fs::create_directory(root_ / "sub");
  struct Case {
    std::string command;
    std::string payload;
    std::string answer;
  };
  const std::string missing = (root_ / "nope").string();
  const std::string cant_find =
      "reject Can't find '" + missing + "': No such file or directory (os error 2)";
  // Byte answers read as a count and then hex: "hi" is 68 69, and a limit of 1 leaves only 68. A
  // null limit acts like an absent one, while -1 is rejected before any file is read.
  const Case cases[] = {
      {"fs_preview", path_arg(root_ / "a.txt"),
       R"(json {"kind":"text","text":"hi","truncated":false})"},
      {"fs_preview", path_arg(root_ / "nope"), cant_find},
      {"fs_read", path_arg(root_ / "a.txt"), "bytes 2: 6869"},
      {"fs_read", path_arg(root_ / "a.txt", R"(,"maxBytes":null)"), "bytes 2: 6869"},
      {"fs_read", path_arg(root_ / "a.txt", R"(,"maxBytes":1)"), "bytes 1: 68"},
      {"fs_read", path_arg(root_ / "a.txt", R"(,"maxBytes":-1)"),
       "reject invalid args `maxBytes` for command `fs_read`: invalid value: integer `-1`, "
       "expected u64"},
      {"fs_read", path_arg(root_ / "nope"), cant_find},
      {"fs_open_inside", path_arg(root_ / "sub"),
       R"(json {"kind":"folder","path":")" + (root_ / "sub").string() + "\"}"},
      {"fs_open_inside", path_arg(root_ / "a.txt"),
       R"(json {"kind":"view","path":")" + (root_ / "a.txt").string() + "\"}"},
      {"fs_list", R"({"path":"Documents"})", "reject 'Documents' is not a full path"},
      {"fs_list", "{}", "reject command fs_list missing required key path"},
      {"fs_media_url", path_arg(root_ / "a.txt"),
       "reject '" + (root_ / "a.txt").string() + "' is not a video or audio file."},
      {"fs_open", path_arg(root_ / "nope"), cant_find},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.payload);
    EXPECT_EQ(call(c.command, c.payload), c.answer);
  }
}

TEST_F(FileCommands, list_home_and_media_url_answer_json) {
  // The length is passed because the text starts with NUL bytes and would otherwise end up empty.
  // The literal is split so that the f of ftyp is not read as another digit of the \x14 escape.
  test_support::write_file(root_ / "clip.mp4", std::string("\0\0\0\x14"
                                                           "ftypisom",
                                                           12));
  const std::string listing = call("fs_list", path_arg(root_));
  EXPECT_EQ(listing.rfind(R"(json {"path":")" + root_.string() + "\",\"parent\":", 0), 0u)
      << listing;
  EXPECT_NE(listing.find(R"("name":"clip.mp4")"), std::string::npos) << listing;
  EXPECT_NE(listing.find(R"("icons":{},"truncated":false})"), std::string::npos) << listing;

  const std::string home = call("fs_home");
  EXPECT_EQ(home.rfind(R"(json {"places":[)", 0), 0u) << home;
  EXPECT_NE(home.find(R"("drives":[{"letter":"","path":"/",)"), std::string::npos) << home;

  const std::string url = call("fs_media_url", path_arg(root_ / "clip.mp4"));
  // The answer is json "" around a 32-character token, 39 characters in all. The assertion must
  // come first, since the next line cuts the token out from offset 6, just past the opening quote.
  ASSERT_EQ(url.size(), std::string("json \"\"").size() + 32) << url;
  const std::string token = url.substr(6, 32);
  const auto response = lumivar::media::respond({.uri = "lumivar-media://localhost/" + token});
  EXPECT_EQ(response.status, 206);
}

}  // namespace

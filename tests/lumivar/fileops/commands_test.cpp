// The commands as the interface calls them: through the application's rows for
// them (keys, kinds, answers as JSON or rejection texts), on the recording
// desktop for the calling window and the change events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/fileops/blocking.h"
#include "lumivar/fileops/clipboard.h"
#include "lumivar/fileops/fixtures.h"
#include "lumivar/fileops/search.h"
#include "lumivar/fileops/watch.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_groups/lumivar_fileops.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fo = lumivar::fileops;
namespace pd = platform::desktop;
using fileops_test::Folder;
using fileops_test::names_in;
using Fileops = ipc::Dispatcher<runtime::command_groups::LumivarFileopsCommands>;

// JSON text of a string (temporary paths hold nothing JSON escapes).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class FileopsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    pd::WindowOptions options;
    options.label = "main";
    options.url = pd::app_url("index.html");
    ASSERT_TRUE(desktop_->create_window(options).has_value());
    states_->manage(std::static_pointer_cast<pd::Desktop>(desktop_));
    fo::platform::clipboard_clear();
  }
  void TearDown() override {
    (void)answer(router_test::call("fs_watch", R"({"path":null})"));
    fo::platform::clipboard_clear();
  }

  std::string answer(pd::Invocation invocation) {
    return router_test::routed_answer<Fileops>(std::move(invocation), {states_, &runtime_});
  }
  std::string call(std::string command, std::string payload = "{}") {
    return answer(router_test::call(std::move(command), std::move(payload)));
  }

  std::shared_ptr<pd::fake::FakeDesktop> desktop_{pd::fake::create({})};
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

TEST_F(FileopsCommands, change_files_and_answer_paths_or_texts) {
  Folder d;
  const std::string dir = quoted(d.path.string());
  EXPECT_EQ(call("fs_create", R"({"dir":)" + dir + R"(,"folder":true})"),
            "json " + quoted(d.text("New folder")));
  EXPECT_EQ(call("fs_create", R"({"dir":)" + dir + R"(,"folder":false})"),
            "json " + quoted(d.text("New Text Document.txt")));
  EXPECT_EQ(
      call("fs_rename", R"({"path":)" + quoted(d.text("New folder")) + R"(,"name":" Box. "})"),
      "json " + quoted(d.text("Box")));
  EXPECT_EQ(call("fs_rename", R"({"path":)" + quoted(d.text("Box")) + R"(,"name":"a|b"})"),
            "reject A file name can't contain '|'. Not allowed: \\ / : * ? \" < > |");
  EXPECT_EQ(call("fs_transfer", R"({"paths":[)" + quoted(d.text("New Text Document.txt")) +
                                    R"(],"dest":)" + quoted(d.text("Box")) + R"(,"copy":true})"),
            "json null");
  EXPECT_EQ(call("fs_transfer", R"({"paths":[],"dest":)" + dir + R"(,"copy":false})"),
            "reject Nothing is selected.");
  EXPECT_EQ(call("fs_delete", R"({"paths":[)" + quoted(d.text("Box")) + R"(],"permanent":true})"),
            "json null");
  EXPECT_EQ(call("fs_delete", R"({"paths":[],"permanent":false})"), "reject Nothing is selected.");
  EXPECT_EQ(names_in(d.path), std::vector<std::string>{"New Text Document.txt"});
}

TEST_F(FileopsCommands, arguments_are_checked_before_anything_runs) {
  Folder d;
  EXPECT_EQ(call("fs_delete", R"({"paths":[)" + quoted(d.path.string()) + "]}"),
            "reject command fs_delete missing required key permanent");
  EXPECT_EQ(call("fs_create", R"({"dir":)" + quoted(d.path.string()) + R"(,"folder":"yes"})"),
            "reject invalid args `folder` for command `fs_create`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_TRUE(fs::exists(d.path));
  EXPECT_EQ(names_in(d.path), std::vector<std::string>{});
}

TEST_F(FileopsCommands, the_file_clipboard_copies_and_pastes) {
  Folder src;
  Folder dest;
  test_support::write_file(src / "a.txt", "a");
  EXPECT_EQ(call("fs_clipboard_get"), R"(json {"paths":[],"cut":false})");
  EXPECT_EQ(
      call("fs_clipboard_set", R"({"paths":[)" + quoted(src.text("a.txt")) + R"(],"cut":false})"),
      "json null");
  EXPECT_EQ(call("fs_clipboard_get"),
            R"(json {"paths":[)" + quoted(src.text("a.txt")) + R"(],"cut":false})");
  EXPECT_EQ(call("fs_paste", R"({"dest":)" + quoted(dest.path.string()) + "}"), "json null");
  EXPECT_EQ(call("fs_paste", R"({"dest":)" + quoted(dest.path.string()) + "}"), "json null");
  EXPECT_EQ(names_in(dest.path), (std::vector<std::string>{"a copy.txt", "a.txt"}));
}

TEST_F(FileopsCommands, a_failed_worker_is_a_file_task_failure) {
  auto body = []() -> Status { throw std::runtime_error("disk on fire"); };
  EXPECT_EQ(runtime_.spawn(fo::blocking(std::move(body))).wait(),
            Status(error("file task failed: task failed: disk on fire")));
}

TEST_F(FileopsCommands, release_home_after_copy_does_nothing_for_a_known_window) {
  EXPECT_EQ(call("release_home_after_copy"), "json null");
  EXPECT_EQ(answer(router_test::call("release_home_after_copy", "{}", "ghost", "ghost")),
            "reject window `ghost` not found");
}

TEST_F(FileopsCommands, search_streams_on_the_channel_and_cancel_silences_it) {
  Folder d;
  test_support::write_file(d / "match-1", "");
  auto channel = std::make_shared<router_test::FakeChannel>(7);
  auto search = [&](const std::string& query) {
    pd::Invocation invocation =
        router_test::call("fs_search", R"({"path":)" + quoted(d.path.string()) + R"(,"query":)" +
                                           quoted(query) + R"(,"onResult":{"__channel":7}})");
    invocation.open_channel = [&](std::uint64_t id) -> std::shared_ptr<pd::Channel> {
      return id == 7 ? channel : nullptr;
    };
    return answer(std::move(invocation));
  };
  EXPECT_EQ(search("MATCH"), "json null");
  const std::vector<std::string> sent = channel->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].starts_with(R"(json {"type":"batch","entries":[{"name":"match-1",)"))
      << sent[0];
  EXPECT_EQ(sent[1], R"(json {"type":"done","truncated":false})");

  // A blank query sends nothing, but still counts as a newer search.
  const std::uint64_t before = fo::search_generation().load();
  EXPECT_EQ(search(" \\t"), "json null");  // a blank and a tab, JSON-escaped
  EXPECT_EQ(channel->sent().size(), 2u);
  EXPECT_EQ(fo::search_generation().load(), before + 1);
  EXPECT_EQ(call("fs_search_cancel"), "json null");
  EXPECT_EQ(fo::search_generation().load(), before + 2);
}

TEST_F(FileopsCommands, the_watch_tells_every_window_about_changes) {
  Folder d;
  EXPECT_EQ(call("fs_watch", R"({"path":)" + quoted(d.path.string()) + "}"), "json null");
  EXPECT_EQ(fo::watched_path(), d.path.string());
  fs::create_directory(d / "new");
  const std::string expected = "lumivar:fs-changed " + quoted(d.path.string());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto emitted = [&] {
    for (const auto& op : desktop_->operations()) {
      if (op.kind == "emit" && op.detail == expected) return true;
    }
    return false;
  };
  while (!emitted() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(emitted());
  EXPECT_EQ(
      call("fs_watch", R"({"path":)" + quoted(d.text("nothing")) + "}"),
      "reject Can't find '" + d.text("nothing") + "': No such file or directory (os error 2)");
  EXPECT_EQ(fo::watched_path(), d.path.string());
  EXPECT_EQ(call("fs_watch", "{}"), "json null");
  EXPECT_EQ(fo::watched_path(), std::nullopt);
}

}  // namespace

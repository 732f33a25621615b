// The fourteen mode-file commands as the interface calls them: through a
// router table of the same rows as the application's, with their argument keys,
// the injected desktop, and the answers as the page sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "core/paths.h"
#include "core/runtime.h"
#include "db/user_db/host.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "mode_files/commands/deletion.h"
#include "mode_files/commands/folders.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/commands/listing.h"
#include "mode_files/commands/read_open.h"
#include "mode_files/commands/upload.h"
#include "mode_files_fixture.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace commands_route_test {

namespace mfc = mode_files::commands;

struct ModeFileCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"upload_mode_file", &mfc::upload_mode_file>(ipc::injected, ipc::key("modeId"),
                                                             ipc::key("srcPath")),
      ipc::async<"create_mode_markdown", &mfc::create_mode_markdown>(
          ipc::injected, ipc::key("modeId"), ipc::key("content"), ipc::key("filename")),
      ipc::async<"connect_directory", &mfc::connect_directory>(ipc::injected, ipc::key("modeId"),
                                                               ipc::key("dirPath")),
      ipc::async<"disconnect_mode_directory", &mfc::disconnect_mode_directory>(
          ipc::injected, ipc::key("directoryId")),
      ipc::async<"get_mode_file_content", &mfc::get_mode_file_content>(ipc::key("fileId")),
      ipc::async<"open_mode_file", &mfc::open_mode_file>(ipc::key("fileId")),
      ipc::sync<"get_mode_file_path", &mfc::get_mode_file_path>(ipc::key("fileId")),
      ipc::async<"delete_mode_file", &mfc::delete_mode_file>(ipc::injected, ipc::key("fileId")),
      ipc::async<"delete_mode_files", &mfc::delete_mode_files>(ipc::injected, ipc::key("modeId")),
      ipc::async<"reconcile_mode_files", &mfc::reconcile_mode_files>(ipc::injected,
                                                                     ipc::key("activeModeIds")),
      ipc::async<"list_mode_files", &mfc::list_mode_files>(ipc::key("modeId")),
      ipc::async<"list_mode_directories", &mfc::list_mode_directories>(ipc::key("modeId")),
      ipc::async<"has_connected_directory", &mfc::has_connected_directory>(ipc::key("modeId")),
      ipc::sync<"set_diagnostics", &mfc::set_diagnostics>(ipc::key("enabled")),
  };
};

class CommandsTest : public mode_files_test::ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    runtime_.start();
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    desktop_ = std::shared_ptr<platform::desktop::Desktop>(platform::desktop::fake::create({}));
    desktop_->listen("mode-file-status-changed", [this](const platform::desktop::Event& event) {
      (void)desktop_events_.record(event.name, event.payload_json);
    });
    states->manage(desktop_);
    handler_ = ipc::router::make_invoke_handler_for<ModeFileCommands>(
        {.states = states, .runtime = &runtime_});
    db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "alice"; });
  }
  void TearDown() override {
    db::user_db::host::set_signed_in_source({});
    runtime_.stop();
    runtime_.join();
    ModeFilesTest::TearDown();
  }
  std::string call(std::string command, std::string args) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(args)), reply));
    return reply->wait();
  }

  std::shared_ptr<platform::desktop::Desktop> desktop_;
  mode_files_test::EventLog desktop_events_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-mode-files"}};
  platform::desktop::InvokeHandler handler_;
  test_support::TempDir sources_{"bv-commands"};
};

std::string id_in(const std::string& answer) {
  const std::size_t at = answer.find("\"id\":\"");
  if (at == std::string::npos) return {};
  return answer.substr(at + 6, 36);
}

TEST_F(CommandsTest, every_command_answers_through_its_row) {
  const std::filesystem::path source = sources_.path() / "a.txt";
  test_support::write_file(source, "hello");
  const std::string uploaded =
      call("upload_mode_file", R"({"modeId":"m","srcPath":")" + source.string() + R"("})");
  ASSERT_THAT(uploaded, ::testing::StartsWith(R"(json {"id":")"));
  EXPECT_THAT(
      uploaded,
      ::testing::HasSubstr(R"("modeId":"m","filename":"a.txt","mime":"text/plain","sizeBytes":5,)"
                           R"("charCount":0,"status":"parsing","errorMessage":null,"createdAt":)"));
  const std::string id = id_in(uploaded);
  const std::string path = (core::paths::app_config_dir(core::env::system_env()).value() /
                            "mode_files" / mfc::mode_folder_name("m") / (id + ".txt"))
                               .string();

  struct Case {
    std::string command;
    std::string args;
    std::string answer;
  };
  const Case cases[] = {
      {"get_mode_file_path", R"({"fileId":")" + id + R"("})", "json \"" + path + "\""},
      {"get_mode_file_content", R"({"fileId":")" + id + R"("})",
       R"(json {"content":"hello","filename":"a.txt","mime":"text/plain","isBinary":false})"},
      {"get_mode_file_path", "{}", "reject command get_mode_file_path missing required key fileId"},
      {"open_mode_file", R"({"fileId":"ghost"})", "reject file not found: ghost"},
      {"create_mode_markdown", R"({"modeId":"m","content":" ","filename":"n.md"})",
       "reject content is empty"},
      {"connect_directory", R"({"modeId":"m","dirPath":"/"})",
       "reject Pick a project folder, not a whole drive or your home folder."},
      {"disconnect_mode_directory", R"({"directoryId":"ghost"})", "json null"},
      {"list_mode_directories", R"({"modeId":"m"})", "json []"},
      {"has_connected_directory", R"({"modeId":"m"})", "json false"},
      {"delete_mode_file", R"({"fileId":"ghost"})", "json null"},
      {"reconcile_mode_files", R"({"activeModeIds":["m"]})", "json 0"},
      {"set_diagnostics", R"({"enabled":false})", "json null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(c.command, c.args), c.answer);
  }
  ASSERT_TRUE(events_.all().empty());  // the fixture's handle is not the desktop's
  const std::string listed = call("list_mode_files", R"({"modeId":"m"})");
  EXPECT_THAT(listed, ::testing::StartsWith(R"(json [{"id":")" + id));
  // The ingest announces its end through the desktop.
  ASSERT_TRUE(desktop_events_.wait_for_end(id));
  EXPECT_EQ(call("delete_mode_files", R"({"modeId":"m"})"), "json 1");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace commands_route_test

// The spool, persistence-log and deep-link commands as pages call them, through a
// router table made of the application's rows for them: argument keys, the
// answers' JSON, the injected desktop's panels and the router's refusals. The
// commands run on the process's own sources (a private XDG folder, a registered
// signed-in user, scripted panels).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "core/runtime.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "db/user_db/plog_commands.h"
#include "db/user_db/spool/commands.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/deep_link.h"
#include "platform/desktop/dialog.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"
#include "support/fake_dialogs.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace ipc_command = ipc;
namespace spool_commands = db::user_db::spool_commands;
namespace dialog = platform::desktop::dialog;
namespace deep_link = platform::desktop::deep_link;

// The rows as the application's command table holds them.
struct Commands {
  static constexpr auto rows = std::tuple{
      ipc_command::sync<"persistence_log_event",
                        &db::user_db::plog_commands::persistence_log_event>(
          ipc_command::key("eventName"), ipc_command::key("class"), ipc_command::key("detail")),
      ipc_command::async<"spool_save_conversation", &spool_commands::spool_save_conversation>(
          ipc_command::key("conversation"), ipc_command::key("reason")),
      ipc_command::async<"spool_status", &spool_commands::spool_status>(
          ipc_command::key("conversationId")),
      ipc_command::async<"spool_export_transcript", &spool_commands::spool_export_transcript>(
          ipc_command::injected, ipc_command::key("conversationId")),
      ipc_command::async<"pick_transcript_file", &spool_commands::pick_transcript_file>(
          ipc_command::injected),
      ipc_command::sync<"plugin:deep-link|get_current", &deep_link::get_current>(
          ipc_command::injected),
  };
};

class spool_commands_route : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process's folders, user and back-end address, all private to the test.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1), 0);
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1), 0);
    db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "u1"; });
    db::user_db::plog::set_backend_url_source([] { return std::string("https://api.example"); });
    runtime_.start();
    states_->manage(std::shared_ptr<platform::desktop::Desktop>(desktop_));
    states_->manage(links_);
    handler_ =
        ipc::router::make_invoke_handler_for<Commands>({.states = states_, .runtime = &runtime_});
  }
  void TearDown() override {
    db::user_db::host::set_signed_in_source({});
    db::user_db::plog::set_backend_url_source({});
  }

  std::string call(std::string command, std::string payload = "{}") {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  }
  fs::path spool_dir() const {
    return dir_.path() / "config" / "io.brisvale.brisvale" / "profiles" / "u1" / "spool";
  }
  static std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

  test_support::TempDir dir_{"bv-spool-route"};
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_{
      platform::desktop::fake::create({})};
  std::shared_ptr<deep_link::DeepLinks> links_ = std::make_shared<deep_link::DeepLinks>(
      [](std::string_view, std::string) -> Status { return {}; });
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  std::shared_ptr<dialog::FakeDialogs> panels_ = std::make_shared<dialog::FakeDialogs>();
  dialog::ScopedOverride installed_{panels_};
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-spool-route"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(spool_commands_route, save_then_status_answer_the_spool_file_path) {
  const std::string file = (spool_dir() / "m1.json").string();
  EXPECT_EQ(call("spool_status", R"({"conversationId":"m1"})"), "json null");
  EXPECT_EQ(call("spool_save_conversation",
                 R"({"conversation":{"conversationId":"m1","entries":[]},"reason":"autosave"})"),
            "json " + json_text(file));
  EXPECT_EQ(call("spool_status", R"({"conversationId":"m1"})"), "json " + json_text(file));
  EXPECT_EQ(call("spool_status", R"({"conversationId":"m/1"})"), "json null");
  EXPECT_EQ(call("spool_save_conversation", R"({"conversation":[],"reason":"autosave"})"),
            "reject invalid conversation id");
}

TEST_F(spool_commands_route, export_and_pick_answer_null_on_cancel_and_values_otherwise) {
  ASSERT_EQ(call("spool_save_conversation",
                 R"({"conversation":{"conversationId":"m1","entries":[{"text":"hi"}]},)"
                 R"("reason":"autosave"})")
                .substr(0, 5),
            "json ");
  const fs::path chosen = dir_.path() / "m1-transcript.md";
  panels_->push(dialog::FakeDialogs::Cancel{});
  panels_->push(chosen);
  EXPECT_EQ(call("spool_export_transcript", R"({"conversationId":"m1"})"), "json null");
  EXPECT_EQ(call("spool_export_transcript", R"({"conversationId":"m1"})"),
            "json " + json_text(chosen.string()));
  EXPECT_EQ(test_support::read_file(chosen),
            "# Live meeting transcript\n\n"
            "> Recovered from the Brisvale transcript spool. Oldest first.\n\n"
            "[Note --:--] hi\n\n");

  panels_->push(dialog::FakeDialogs::Cancel{});
  panels_->push(chosen);
  EXPECT_EQ(call("pick_transcript_file"), "json null");
  EXPECT_EQ(
      call("pick_transcript_file"),
      R"(json {"name":"m1-transcript.md","markdown":"# Live meeting transcript\n\n> )"
      R"(Recovered from the Brisvale transcript spool. Oldest first.\n\n[Note --:--] hi\n\n"})");
  EXPECT_EQ(panels_->requests().size(), 4u);
}

TEST_F(spool_commands_route, the_router_refuses_missing_and_mistyped_arguments) {
  struct Case {
    std::string command;
    std::string payload;
    std::string answer;
  };
  const Case cases[] = {
      {"spool_status", "{}", "reject command spool_status missing required key conversationId"},
      {"spool_save_conversation", R"({"conversation":{}})",
       "reject command spool_save_conversation missing required key reason"},
      {"spool_export_transcript", R"({"conversationId":7})",
       "reject invalid args `conversationId` for command `spool_export_transcript`: invalid "
       "type: integer `7`, expected a string"},
      {"persistence_log_event", R"({"eventName":"x"})",
       "reject command persistence_log_event missing required key detail"},
      {"persistence_log_event", R"({"eventName":"x","class":3,"detail":""})",
       "reject invalid args `class` for command `persistence_log_event`: invalid type: integer "
       "`3`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.payload);
    EXPECT_EQ(call(c.command, c.payload), c.answer);
  }
  EXPECT_TRUE(panels_->requests().empty());
}

TEST_F(spool_commands_route, persistence_log_event_writes_one_line_and_answers_null) {
  EXPECT_EQ(call("persistence_log_event", R"({"eventName":"db open!failed","detail":"a\nb"})"),
            "json null");
  EXPECT_EQ(call("persistence_log_event", R"({"eventName":"ui_error","class":null,"detail":"c"})"),
            "json null");
  const std::vector<std::string> lines = test_support::split_lines(
      test_support::read_file(dir_.path() / "data" / "Brisvale" / "logs" / "persistence.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::string origin = db::user_db::plog::short_hash("https://api.example");
  EXPECT_TRUE(
      lines[0].ends_with(" event=dbopenfailed class=info uid=none origin=" + origin + " key=- a b"))
      << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with(" event=ui_error class=info uid=none origin=" + origin + " key=- c"))
      << lines[1];
}

TEST_F(spool_commands_route, deep_link_get_current_answers_the_current_links_or_null) {
  EXPECT_EQ(call("plugin:deep-link|get_current"), "json null");
  links_->handle_launch({"/usr/bin/brisvale", "brisvale://auth-complete"});
  EXPECT_EQ(call("plugin:deep-link|get_current"), R"(json ["brisvale://auth-complete"])");
}

}  // namespace

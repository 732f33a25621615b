// The workspace commands as the interface calls them: through a router table of
// their own, with a scratch data folder, a fixed user and fake sources.
#include "mode_files/workspace_commands/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "support/files.h"

namespace {

namespace wc = mode_files::workspace_commands;
namespace cw = mode_files::context_workspace;
namespace fs = std::filesystem;

// Binds command names to functions for a router of the test's own. The keys name the payload
// members that supply the arguments, so a payload with "mode" instead of "modeId" is rejected.
struct WorkspaceCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"prepare_mode_context_workspace", &wc::prepare_mode_context_workspace>(
          ipc::key("modeId")),
      ipc::async<"write_participant_dossier", &wc::write_participant_dossier>(
          ipc::key("modeId"), ipc::key("speakerId"), ipc::key("clusterId"), ipc::key("speakerName"),
          ipc::key("summaries")),
  };
};

class WorkspaceCommandsTest : public testing::Test {
 protected:
  WorkspaceCommandsTest() {
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<WorkspaceCommands>(
        {.states = std::make_shared<platform::desktop::StateRegistry>(), .runtime = &runtime_});
    // The host is set for the whole process, not for this handler, so the destructor has to clear
    // it again.
    wc::set_host({.local_data_dir = data_dir(),
                  .signed_in_uid = [] { return Result<std::string>("user-7"); }});
  }
  ~WorkspaceCommandsTest() override {
    wc::set_host({});
    wc::set_sources_provider({
        .load_snapshot = [](std::string_view) -> Result<cw::SnapshotTexts> {
          return error(wc::kSnapshotUnavailable);
        },
        .render_documents = [](std::string_view) -> Result<std::string> {
          return error(wc::kDocumentsTaskFailed);
        },
        .pack_is_project_folder = [](std::string_view) { return false; },
    });
    // Stopped and joined before the members are destroyed, while the handler that points at the
    // runtime still exists.
    runtime_.stop();
    runtime_.join();
  }

  // Sends one command through the handler and blocks until its reply arrives, since the commands
  // are registered as async. The result is the reply as text: "json " and the value, or "reject "
  // and the error.
  std::string call(std::string command, std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  }

  fs::path data_dir() const { return dir_.path() / "io.brisvale.brisvale"; }

  // Rebuilds the expected folder without the code under test: data folder, "mode-context", the
  // SHA-256 of the user id in hex, then the mode. The id must match the one in the constructor's
  // host; printf adds no newline, which would change the hash.
  fs::path mode_folder(const std::string& mode) const {
    std::string hash = test_support::command_output("printf %s user-7 | sha256sum | cut -c1-64");
    // Drops the newline that cut writes at the end.
    hash.pop_back();
    return data_dir() / "mode-context" / hash / mode;
  }

  test_support::TempDir dir_{"bv-ws-commands"};
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-ws"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(WorkspaceCommandsTest, PrepareRepliesWithTheWorkspaceRecord) {
  // With no document text the snapshot block stands alone, without a separator, which is why the
  // reply counts 5 characters and 5 bytes.
  wc::set_sources_provider({
      .load_snapshot = [](std::string_view) -> Result<cw::SnapshotTexts> {
        return cw::SnapshotTexts{.block = "block", .compact_block = ""};
      },
      .render_documents = [](std::string_view) -> Result<std::string> { return std::string(""); },
      .pack_is_project_folder = [](std::string_view) { return false; },
  });
  const fs::path folder = mode_folder("cmd-prepare");
  EXPECT_EQ(
      call("prepare_mode_context_workspace", R"({"modeId":"cmd-prepare"})"),
      R"(json {"directory":")" + folder.string() + R"(","documentPath":")" +
          (folder / "sources.md").string() +
          R"(","revision":"496aca80e4d8f29fb8e8cd816c3afb48d3f103970b3a2ee1600c08ca67326dee","documentChars":5,"bytesWritten":5})")
      << "the revision is sha256(\"block\")";
  EXPECT_EQ(test_support::read_file(folder / "sources.md"), "block");
  // As a folder name, ".." would lead out of the user's folder.
  EXPECT_EQ(call("prepare_mode_context_workspace", R"({"modeId":".."})"),
            "reject mode id is invalid");
  // Just the prefix is compared, so the wording for a missing argument stays open.
  EXPECT_EQ(call("prepare_mode_context_workspace", R"({"mode":"x"})").rfind("reject ", 0), 0u);
}

TEST_F(WorkspaceCommandsTest, PrepareRejectsWithTheSourcesText) {
  EXPECT_EQ(call("prepare_mode_context_workspace", R"({"modeId":"cmd-unwired"})"),
            "reject mode source snapshot is unavailable");
  EXPECT_FALSE(fs::exists(mode_folder("cmd-unwired")));
}

TEST_F(WorkspaceCommandsTest, EachModuleRegistersItsOwnSources) {
  // The documents' module first, then the snapshot's: neither undoes the other.
  wc::set_sources_provider({
      .load_snapshot = {},
      .render_documents = [](std::string_view) -> Result<std::string> {
        return std::string("docs");
      },
      .pack_is_project_folder = [](std::string_view) { return false; },
  });
  // With load_snapshot alone given, the documents registered above stay; the two texts are then
  // joined by a blank line.
  wc::set_sources_provider({.load_snapshot = [](std::string_view) -> Result<cw::SnapshotTexts> {
    return cw::SnapshotTexts{.block = "snap", .compact_block = ""};
  }});
  ASSERT_TRUE(
      call("prepare_mode_context_workspace", R"({"modeId":"cmd-merge"})").starts_with("json "));
  EXPECT_EQ(test_support::read_file(mode_folder("cmd-merge") / "sources.md"), "snap\n\ndocs");
}

TEST_F(WorkspaceCommandsTest, ComposedDocumentUsesTheInstalledSources) {
  // Before any module registers its documents, the stand-in's text fails the
  // composition; once registered, the snapshot and documents are joined.
  wc::set_sources_provider({.load_snapshot = [](std::string_view) -> Result<cw::SnapshotTexts> {
    return cw::SnapshotTexts{.block = "snap", .compact_block = "tiny"};
  }});
  const Result<cw::ComposedDocument> unregistered = wc::compose_mode_document("m1");
  ASSERT_FALSE(unregistered.has_value());
  EXPECT_EQ(unregistered.error(), wc::kDocumentsTaskFailed);

  // The snapshot set above remains in force. The documents text is appended to both the full block
  // and the compact one.
  wc::set_sources_provider({.render_documents = [](std::string_view mode) -> Result<std::string> {
    return "docs of " + std::string(mode);
  }});
  const Result<cw::ComposedDocument> composed = wc::compose_mode_document("m1");
  ASSERT_TRUE(composed.has_value()) << composed.error();
  EXPECT_EQ(composed->document, "snap\n\ndocs of m1");
  EXPECT_EQ(composed->compact, "tiny\n\ndocs of m1");
}

TEST_F(WorkspaceCommandsTest, DossierCommandWritesAndReplaces) {
  const std::string payload =
      R"({"modeId":"cmd-dossier","speakerId":"s1","clusterId":"c","speakerName":"Ada","summaries":"x"})";
  const std::string path = (mode_folder("cmd-dossier") / "participants.md").string();
  const std::string first = call("write_participant_dossier", payload);
  // The byte count in the middle is left open: the checks pin what comes before and after it.
  // Sending the same payload again turns replaced from false to true.
  EXPECT_TRUE(first.starts_with(R"(json {"path":")" + path + R"(","bytesWritten":)")) << first;
  EXPECT_TRUE(first.ends_with(R"(,"replaced":false})")) << first;
  EXPECT_TRUE(call("write_participant_dossier", payload).ends_with(R"(,"replaced":true})"));
  // "." would name the user's folder itself, so it is refused like "..".
  EXPECT_EQ(
      call("write_participant_dossier",
           R"({"modeId":".","speakerId":"s1","clusterId":"c","speakerName":"A","summaries":""})"),
      "reject mode id is invalid");
}

TEST_F(WorkspaceCommandsTest, SignedOutCallsAreRefused) {
  // Replacing the host after the handler was built still takes effect, so the user is looked up
  // during the call and the lookup's error becomes the reply.
  wc::set_host({.local_data_dir = data_dir(),
                .signed_in_uid = [] { return Result<std::string>(error("Unauthorized")); }});
  EXPECT_EQ(
      call("write_participant_dossier",
           R"({"modeId":"m","speakerId":"s","clusterId":"c","speakerName":"A","summaries":""})"),
      "reject Unauthorized");
}

}  // namespace

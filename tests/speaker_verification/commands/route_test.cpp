// The speaker commands as the interface calls them: by name with camelCase
// arguments through the application's router, answers as JSON, events to the
// desktop's listeners in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "db/user_db/host.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/standin_models.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace {

namespace pd = platform::desktop;
using router_test::call;
using router_test::FakeReply;

// Puts the real command table on top of a fake desktop, with user data folders, sign-in and stored
// key replaced for the test. Commands go in through answer(), and what the desktop emitted comes
// back through events().
class SpeakerRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process host reads the environment: point every folder at the test's own.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const auto folder = dir_.path() / name;
      std::filesystem::create_directories(folder);
      ::setenv(name, folder.c_str(), 1);
    }
    // These sources are set for the whole process, not for this object, which is why TearDown()
    // has to replace them again.
    db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "route-user"; });
    db::user_db::host::set_stored_key_source(
        [](std::string_view) -> std::optional<std::string> { return "route-key"; });
    // One object under two types: the test keeps the FakeDesktop to drive it, and the registry
    // hands the same instance to commands as a pd::Desktop. The listener is attached before the
    // runtime starts, so it is in place for the first command.
    desktop_ = std::shared_ptr<pd::fake::FakeDesktop>(pd::fake::create({}));
    states_->manage(std::shared_ptr<pd::Desktop>(desktop_));
    desktop_->listen_all([this](const pd::Event& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event.name + " " + event.payload_json);
    });
    runtime_.start();
  }
  // Leaves the process signed out and without a key, so a later test can't pick up "route-user" by
  // accident.
  void TearDown() override {
    db::user_db::host::set_signed_in_source(
        []() -> Result<std::string> { return error("Unauthorized"); });
    db::user_db::host::set_stored_key_source(
        [](std::string_view) { return std::optional<std::string>(); });
  }

  // The reply is shared with the handler because a command may answer after the handler has
  // returned; wait() then yields the text. Results begin with "json " and refusals with "reject ".
  std::string answer(pd::Invocation invocation) {
    auto reply = std::make_shared<FakeReply>();
    EXPECT_TRUE(handler_(std::move(invocation), reply));
    return reply->wait();
  }

  std::vector<std::string> events() {
    // Pending work runs before the lock is taken: the listener locks the same mutex, and
    // std::mutex is not recursive.
    desktop_->run_pending();
    std::lock_guard lock(mutex_);
    return events_;
  }

  test_support::TempDir dir_;
  std::shared_ptr<pd::fake::FakeDesktop> desktop_;
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  core::async::Runtime runtime_{{.threads = 1}};
  // Default initialisers run in declaration order, so `states_` and `runtime_` must stay declared
  // above this member, which uses both.
  pd::InvokeHandler handler_ =
      runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
  std::mutex mutex_;
  std::vector<std::string> events_;  // guarded by mutex_
};

// Cuts off the "json " prefix and returns the value at `pointer` as JSON text, so a string keeps
// its quotes ("\"Ann\"") while a number is bare ("1"). A refusal or a missing field makes the
// parser or at() throw, which fails the test.
std::string field(const std::string& json_answer, const char* pointer) {
  auto parsed = nlohmann::json::parse(json_answer.substr(std::string("json ").size()));
  return parsed.at(nlohmann::json::json_pointer(pointer)).dump();
}

TEST_F(SpeakerRoutes, EnrolListAndRenameThroughTheRouter) {
  // The engine belongs to the process, so the first readiness check holds only while nothing run
  // earlier in it has loaded a model. The answer turning to true after init() shows that the
  // command looks at this same engine.
  auto& engine = speaker_verification::embedding::process_embedding();
  EXPECT_EQ(answer(call("is_speaker_verification_ready")), "json false");
  ASSERT_TRUE(
      engine.init(sv_test::make_standin(dir_, sv_test::Standin::embs).string()).has_value());
  EXPECT_EQ(answer(call("is_speaker_verification_ready")), "json true");

  EXPECT_EQ(answer(call("enroll_speaker", R"({"audioBase64":"AAAA"})")),
            "reject command enroll_speaker missing required key name");
  const std::string clip = sv_test::base64(sv_test::wav16(sv_test::voice_like(96000, 2)));
  // The name is sent with spaces around it and listed below as "Ann", so it is trimmed on the way
  // in.
  const std::string enrolled =
      answer(call("enroll_speaker", R"({"name":" Ann ","audioBase64":")" + clip + "\"}"));
  ASSERT_TRUE(enrolled.starts_with(R"(json {"outcome":"enrolled","speaker":{"id":")")) << enrolled;
  // `id` is JSON text with its quotes included, so the requests and the event check below splice
  // it in without adding any.
  const std::string id = field(enrolled, "/speaker/id");

  const std::string listed = answer(call("get_speakers"));
  EXPECT_EQ(field(listed, "/total"), "1");
  EXPECT_EQ(field(listed, "/speakers/0/name"), "\"Ann\"");

  const std::string renamed =
      answer(call("update_speaker_name", R"({"speakerId":)" + id + R"(,"newName":"Anna"})"));
  EXPECT_EQ(field(renamed, "/name"), "\"Anna\"");
  EXPECT_EQ(field(renamed, "/needs_reenrollment"), "false");

  // The order matters here: the save comes first, and the update carrying the new name comes last.
  const std::vector<std::string> seen = events();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].starts_with("speaker-save {")) << seen[0];
  EXPECT_TRUE(seen[1].starts_with("speaker-update {")) << seen[1];
  EXPECT_TRUE(seen[2].starts_with("speaker-update {\"id\":" + id + ",\"name\":\"Anna\""))
      << seen[2];

  EXPECT_EQ(answer(call("cancel_speaker_enrollment")), "json null");
  EXPECT_EQ(answer(call("reset_speaker_audio_buffer")), "json null");
  // The request is well formed; it is refused because no enrolment is waiting for a decision.
  EXPECT_EQ(answer(call("finalize_speaker_enrollment", R"({"decision":"merge"})")),
            "reject no pending enrollment to finalize");
  EXPECT_EQ(answer(call("claim_cluster_speaker",
                        R"({"conversationId":"c","clusterId":"R1","name":"Bo"})")),
            "reject no staged voiceprint for that speaker");
  EXPECT_EQ(answer(call("list_staged_clusters", R"({"conversationId":"c"})")), "json []");
  // Ann is the only speaker, so once she is deleted clear_speakers finds nobody left and answers
  // 0. These two calls can't be swapped.
  EXPECT_EQ(answer(call("delete_speaker", R"({"speakerId":)" + id + "}")), "json true");
  EXPECT_EQ(answer(call("clear_speakers")), "json 0");
}

}  // namespace

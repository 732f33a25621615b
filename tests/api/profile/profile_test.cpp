// The profile commands against the devserver stand-in, with the token store on
// fake items, and the token refresh racing them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/profile/profile_commands.h"
#include "auth/support/stand_in.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "backend_auth/access_token.h"
#include "core/json.h"
#include "db/backend/profile/language.h"
#include "support/fake_desktop.h"

namespace {

using namespace std::chrono_literals;
namespace profile = api::profile;

class ProfileTest : public ::testing::Test {
 protected:
  ProfileTest() : desktop_(platform::desktop::fake::create({})) {
    desktop_->listen_all([this](const platform::desktop::Event& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event.name + " " + event.payload_json);
    });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  profile::Backend backend() { return profile::Backend(env_.client()); }
  Status rename(std::string name) {
    return env_.run(profile::update_user_display_name_with(backend(), desktop_, std::move(name)));
  }
  Status upload(std::string mime, std::string filename = "me.png") {
    return env_.run(profile::update_user_avatar_image_with(
        backend(), desktop_, {0x89, 'P', 'N', 'G', 0, 255}, std::move(filename), std::move(mime)));
  }
  Status remove_avatar() { return env_.run(profile::remove_user_avatar_with(backend(), desktop_)); }

  stand_in::StandIn env_;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_;
  std::mutex mutex_;
  std::vector<std::string> events_;  // guarded by mutex_
};

TEST_F(ProfileTest, refusals_before_anything_is_sent) {
  EXPECT_EQ(rename("A").error(), "Not logged in");
  EXPECT_EQ(remove_avatar().error(), "Not logged in");
  EXPECT_EQ(upload("image/png").error(), "Not logged in");
  auth::token::Tokens anonymous = env_.signed_in();
  anonymous.user_id.reset();
  env_.store(anonymous);
  EXPECT_EQ(rename("A").error(), "User not logged in");
  EXPECT_EQ(upload("image/png").error(), "User not logged in");

  // A MIME type that does not parse fails before the token is even fetched:
  // the stored token has expired, yet no refresh is sent.
  env_.store(env_.signed_in(0s));
  for (const std::string mime :
       {"image", "image/", "/png", "image/png\r\nX-Evil: 1", "image/png; charset", "image png"}) {
    SCOPED_TRACE(mime);
    const Status got = upload(mime);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with("Failed to create multipart part: ")) << got.error();
  }
  EXPECT_TRUE(env_.server().requests().empty());
  const Status unbuilt = env_.run(profile::update_user_display_name_with(
      profile::Backend(error("Failed to build HTTP client: x")), desktop_, "A"));
  EXPECT_EQ(unbuilt.error(), "Failed to build HTTP client: x");
  EXPECT_TRUE(events().empty());
}

TEST_F(ProfileTest, changes_reach_the_back_end_the_record_and_the_interface) {
  env_.store(env_.signed_in());
  ASSERT_TRUE(rename("  Ann Lee ").has_value());
  auto sent = env_.server().requests_for("/api/users/dev-user-1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].body, R"({"display_name":"  Ann Lee "})");
  EXPECT_EQ(env_.stored()->name, "  Ann Lee ");
  EXPECT_EQ(env_.server().user("dev-user-1")->display_name, "  Ann Lee ");

  ASSERT_TRUE(upload("image/png; q=\"a b\"", "my \"face\".png").has_value());
  const auto avatar = env_.server().requests_for("/api/users/dev-user-1/avatar");
  ASSERT_EQ(avatar.size(), 1u);
  const std::string& body = avatar[0].body;
  EXPECT_TRUE(avatar[0].header("Content-Type")->starts_with("multipart/form-data; boundary="));
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"avatar\"; "
                      "filename=\"my %22face%22.png\"\r\n"
                      "Content-Type: image/png; q=\"a b\"\r\n\r\n"
                      "\x89PNG"),
            std::string::npos);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\xFF'), 1);
  const std::string url = env_.stored()->avatar_url;
  EXPECT_EQ(url, env_.server().base_url() + "/avatars/dev-user-1/my%20%2522face%2522.png");

  ASSERT_TRUE(remove_avatar().has_value());
  sent = env_.server().requests_for("/api/users/dev-user-1");
  EXPECT_EQ(sent.back().body, R"({"avatar_url":null})");
  EXPECT_EQ(env_.stored()->avatar_url, "");

  const std::vector<std::string> heard = events();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0],
            R"(user:updated {"id":"dev-user-1","google_id":"","email":"dev@brisvale.test",)"
            R"("name":"  Ann Lee ","avatar_url":""})");
  EXPECT_NE(heard[1].find(url), std::string::npos);
  EXPECT_TRUE(heard[2].ends_with(R"("avatar_url":""})")) << heard[2];

  // A failed emission still answers null.
  desktop_->fail_call(desktop_->operations().size() + 1);
  EXPECT_TRUE(rename("B").has_value());
  EXPECT_EQ(env_.stored()->name, "B");
}

TEST_F(ProfileTest, refused_and_unreadable_replies_leave_the_record_alone) {
  env_.store(env_.signed_in());
  struct Case {
    std::string path;
    devserver::Scripted reply;
    std::string prefix;
  };
  const std::string base = env_.server().base_url();
  const Case cases[] = {
      {"/api/users/dev-user-1", {.status = 404, .body = "gone"}, "API error 404 Not Found: gone"},
      {"/api/users/dev-user-1",
       {.body = R"({"id":"x","email":"e","display_name":"d","avatar_url":null})"},
       "Failed to parse response: error decoding response body for url (" + base +
           "/api/users/dev-user-1): missing field `is_active`"},
      {"/api/users/dev-user-1/avatar",
       {.body = R"({"avatar_url":7})"},
       "Failed to parse response: error decoding response body for url (" + base +
           "/api/users/dev-user-1/avatar): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    env_.server().queue(c.path.ends_with("avatar") ? "POST" : "PATCH", c.path, c.reply);
    const Status got = c.path.ends_with("avatar") ? upload("image/png") : rename("New");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(c.prefix)) << got.error();
  }
  EXPECT_EQ(env_.stored()->name, "Dev User");
  EXPECT_EQ(env_.stored()->avatar_url, "");
  EXPECT_TRUE(events().empty());
}

TEST_F(ProfileTest, the_user_id_is_one_encoded_path_segment) {
  auth::token::Tokens odd = env_.signed_in();
  odd.user_id = "../x y";
  env_.store(odd);
  const Status got = rename("A");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().starts_with("API error 404 Not Found: ")) << got.error();
  const auto sent = env_.server().requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().target, "/api/users/..%2Fx%20y");
}

// Each round a token refresh is in flight (its reply held back for a while)
// while the name and the picture change; afterwards the record holds the new
// token and both changes, whichever order the saves took.
TEST_F(ProfileTest, profile_saves_racing_a_token_refresh_lose_nothing) {
  env_.store(env_.signed_in());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Tokens the stand-in knows, handed out by a refresh reply held back 0 to 25 ms.
    const auto issued = env_.server().issue_tokens(stand_in::user_id);
    ASSERT_TRUE(issued.has_value());
    env_.server().queue(
        "POST", "/api/auth/refresh",
        {.body = fmt::format(R"({{"access_token":"{}","refresh_token":"{}",)"
                             R"("access_expires_in":3600,"refresh_expires_in":86400}})",
                             issued->access_token, issued->refresh_token),
         .delay = std::chrono::milliseconds(5 * (round % 6))});
    Result<auth::token::Tokens> loaded = env_.stored();
    ASSERT_TRUE(loaded.has_value());
    const std::uint64_t generation = auth::token::refresh::session::session_generation();
    auto refresh = env_.runtime().spawn(backend_auth::refresh_now(*loaded, generation));
    auto named = env_.runtime().spawn(
        profile::update_user_display_name_with(backend(), desktop_, fmt::format("name-{}", round)));
    auto pictured = env_.runtime().spawn(profile::update_user_avatar_image_with(
        backend(), desktop_, {1, 2, 3}, fmt::format("pic-{}.png", round), "image/png"));
    const auto refreshed = refresh.wait();
    ASSERT_TRUE(refreshed.has_value());
    const Status named_done = named.wait();
    ASSERT_TRUE(named_done.has_value()) << named_done.error();
    const Status pictured_done = pictured.wait();
    ASSERT_TRUE(pictured_done.has_value()) << pictured_done.error();
    const Result<auth::token::Tokens> after = env_.stored();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->backend_access_token, issued->access_token);
    EXPECT_EQ(after->backend_refresh_token, issued->refresh_token);
    EXPECT_EQ(after->name, fmt::format("name-{}", round));
    EXPECT_TRUE(after->avatar_url.ends_with(fmt::format("pic-{}.png", round))) << after->avatar_url;
  }
}

}  // namespace

namespace {

namespace language = db::backend::profile::language;

TEST_F(ProfileTest, language_preferences_and_analytics_configuration) {
  auto client = env_.client();
  EXPECT_EQ(env_.run(language::get_user_preferences(*client)).error(), "[AUTH_401] not logged in");
  env_.store(env_.signed_in());
  const auto read = env_.run(language::get_user_preferences(*client));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(
      core::json::write(*read),
      R"({"transcription_language":"en","output_language":"en","transcription_options":)"
      R"([{"code":"en","label":"English","recommended":true},{"code":"de","label":)"
      R"("Deutsch","recommended":false}],"output_options":[{"code":"en","label":)"
      R"("English","recommended":true},{"code":"de","label":"Deutsch","recommended":false}]})");

  struct Update {
    std::optional<std::string> transcription;
    std::optional<std::string> output;
    std::string body;
  };
  const Update updates[] = {{std::nullopt, std::nullopt, "{}"},
                            {std::nullopt, "de", R"({"output_language":"de"})"},
                            {"", "fr", R"({"transcription_language":"","output_language":"fr"})"}};
  for (const Update& u : updates) {
    const auto got =
        env_.run(language::update_user_preferences(*client, u.transcription, u.output));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(env_.server().requests_for("/api/users/me/preferences").back().body, u.body);
  }

  struct Reply {
    devserver::Scripted reply;
    std::string expected;  // prefix of the error, or the JSON of the record
  };
  const std::string pref_url = env_.server().base_url() + "/api/users/me/preferences";
  const Reply replies[] = {
      {{.body = R"({"transcription_language":"en","output_language":"de","x":1,)"
                R"("output_options":[{"code":"de","label":"D"}]})"},
       R"({"transcription_language":"en","output_language":"de","transcription_options":[],)"
       R"("output_options":[{"code":"de","label":"D","recommended":false}]})"},
      {{.body = R"({"output_language":"de"})"},
       "Failed to parse response: error decoding response body for url (" + pref_url +
           "): missing field `transcription_language`"},
      {{.body =
            R"({"transcription_language":"en","output_language":"de","transcription_options":null})"},
       "Failed to parse response: "},
      {{.body = ""}, "Failed to parse response: "},
      {{.status = 400, .body = "bad"}, "API error 400 Bad Request: bad"},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.expected);
    env_.server().queue("GET", "/api/users/me/preferences", r.reply);
    const auto got = env_.run(language::get_user_preferences(*client));
    if (got.has_value()) {
      EXPECT_EQ(core::json::write(*got), r.expected);
    } else {
      EXPECT_TRUE(got.error().starts_with(r.expected)) << got.error();
    }
  }

  const auto config = env_.run(language::get_analytics_config(*client));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->dump(), R"({"enabled":false})");
  for (const std::string body : {"[1,2]", "3", "null"}) {
    env_.server().queue("GET", "/api/users/me/analytics-config", {.body = body});
    EXPECT_EQ(env_.run(language::get_analytics_config(*client))->dump(), body);
  }
  env_.server().queue("GET", "/api/users/me/analytics-config", {.status = 503, .body = "x"});
  EXPECT_EQ(env_.run(language::get_analytics_config(*client)).error(),
            "API error 503 Service Unavailable");
  env_.server().queue("GET", "/api/users/me/analytics-config", {.body = "<html>"});
  EXPECT_TRUE(env_.run(language::get_analytics_config(*client))
                  .error()
                  .starts_with("Failed to parse response: error decoding response body"));
}

}  // namespace

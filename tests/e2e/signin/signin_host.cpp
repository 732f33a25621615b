// The application's side of the browser sign-in end-to-end test
// (tests/e2e/signin/run.mjs drives it): a devserver stand-in, the sign-in code
// pointed at it with its secrets in memory, and a URL opener that hands each
// address to the driver instead of a desktop browser.
//
// The post-sign-in landing page is the stand-in's hand-off page.
//
// Lines on standard output:
//   READY <devserver base URL>
//   OPEN <url>                  the flow asks the default browser to show <url>
//   RESULT ok <json>            a command's value
//   RESULT err <text>           a command's error text
// Lines on standard input: a command name (sign_in_with_browser,
// sign_in_with_google, sign_in_with_microsoft, connect_google_calendar) runs it
// and answers RESULT; "sign_out" forgets the stored sign-in; end of input ends
// the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/flows/commands.h"
#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "auth/token/storage_secret.h"
#include "auth/user.h"
#include "backend_auth/access_token.h"
#include "core/json.h"
#include "core/runtime.h"
#include "db/backend/backend.h"
#include "devserver/devserver.h"
#include "platform/desktop/opener.h"
#include "support/fake_store.h"

namespace {

std::mutex output_mutex;

void say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << '\n' << std::flush;
}

template <class T>
void report(const Result<T>& result) {
  if (!result.has_value()) {
    say("RESULT err " + result.error());
  } else if constexpr (std::is_same_v<T, void>) {
    say("RESULT ok null");
  } else {
    say("RESULT ok " + core::json::write(*result));
  }
}

}  // namespace

int main() {
  Result<std::unique_ptr<devserver::Server>> server = devserver::Server::start({});
  if (!server.has_value()) {
    std::cerr << "devserver: " << server.error() << '\n';
    return 1;
  }
  // The website's landing page is not on this machine: the stand-in's hand-off
  // page plays it.
  ::setenv("POST_AUTH_WEBSITE_REDIRECT_URL",
           ((*server)->base_url() + "/api/auth/web/opening").c_str(), 1);
  auth::token::storage::secret::set_store_override(
      std::make_shared<platform::secrets::fake::FakeStore>());
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = [url = (*server)->base_url()]() -> Result<std::string> { return url; }});
  auth::token::backend_link::set_bearer_source(&backend_auth::bearer_token);
  db::backend::set_token_source(&backend_auth::get_valid_access_token);
  platform::desktop::opener::set_opener([](std::string_view url) -> Status {
    say("OPEN " + std::string(url));
    return {};
  });

  core::async::Runtime runtime({.threads = 2, .thread_name_prefix = "e2e-async"});
  runtime.start();
  say("READY " + (*server)->base_url());

  namespace commands = auth::flows::commands;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "sign_in_with_browser") {
      report(runtime.spawn(commands::sign_in_with_browser()).wait());
    } else if (line == "sign_in_with_google") {
      report(runtime.spawn(commands::sign_in_with_google()).wait());
    } else if (line == "sign_in_with_microsoft") {
      report(runtime.spawn(commands::sign_in_with_microsoft()).wait());
    } else if (line == "connect_google_calendar") {
      report(runtime.spawn(commands::connect_google_calendar()).wait());
    } else if (line == "stored") {
      auth::token::storage::invalidate_cache();
      const Result<auth::token::Tokens> tokens = auth::token::storage::load();
      if (!tokens.has_value()) {
        say("RESULT err " + tokens.error());
        continue;
      }
      const std::string user = tokens->user_id.value_or("");
      const auto key = auth::token::storage::load_db_key(user);
      const Result<std::string> expected = (*server)->db_key(user);
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      nlohmann::json answer = {{"access_left", tokens->backend_access_expires_at - now},
                               {"db_key_matches", key.has_value() && *key == expected}};
      say("RESULT ok " + answer.dump());
    } else if (line == "sign_out") {
      const Status cleared = auth::token::storage::clear();
      (void)auth::token::refresh::session::raise_session_generation();
      say(cleared.has_value() ? "RESULT ok null" : "RESULT err " + cleared.error());
    } else {
      say("RESULT err unknown command");
    }
  }
  runtime.stop();
  runtime.join();
  db::backend::set_token_source(nullptr);
  platform::desktop::opener::set_opener({});
  return 0;
}

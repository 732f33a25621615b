// A test of the context send on real tabs: the send's links replaced by a
// scripted screenshot and scripted mode documents, the agent PATH pointed at
// the stand-ins' folder, and helpers that make a ready agent tab, build
// requests and read back what a stand-in received.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "lumivar/context/folder_name.h"
#include "lumivar/send/commands.h"
#include "lumivar/send/fixtures.h"
#include "lumivar/send/links.h"
#include "lumivar/term/create.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/connector.h"

namespace send_test {

using namespace std::chrono_literals;

// A 1 x 1 PNG.
inline constexpr std::string_view tiny_png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

inline constexpr std::string_view paste_open = "\x1b[200~";
inline constexpr std::string_view paste_close = "\x1b[201~";

// What the scripted links answer and what they were asked.
struct Scripted {
  std::mutex mutex;
  Result<std::string> shot = std::unexpected(std::string("no screen in this test"));
  int captures = 0;
  Result<std::string> sources = std::unexpected(std::string("no documents in this test"));
  std::vector<std::string> composed;  // the mode ids asked for
};

// The texts pasted in `received`, in order (each between the paste markers).
inline std::vector<std::string> pastes(const std::string& received) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = received.find(paste_open, at)) != std::string::npos) {
    const std::size_t from = at + paste_open.size();
    const std::size_t to = received.find(paste_close, from);
    if (to == std::string::npos) break;
    out.push_back(received.substr(from, to - from));
    at = to + paste_close.size();
  }
  return out;
}

// One typed message: the pasted line, then Enter.
inline std::string typed(std::string_view line) {
  return std::string(paste_open) + std::string(line) + std::string(paste_close) + "\r";
}

class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumivar::install_send_links(
        {.capture = [scripted = scripted_](
                        ipc::CallingWindow) -> boost::asio::awaitable<Result<std::string>> {
           std::lock_guard lock(scripted->mutex);
           ++scripted->captures;
           co_return scripted->shot;
         },
         .compose_sources = [scripted =
                                 scripted_](std::string_view mode_id) -> Result<std::string> {
           std::lock_guard lock(scripted->mutex);
           scripted->composed.emplace_back(mode_id);
           return scripted->sources;
         }});
    lumivar::tool::set_search_path_for_test(bin_.path.string());
  }
  void TearDown() override {
    state_->shutdown_all();
    lumivar::install_send_links({});
    lumivar::tool::set_search_path_for_test("");
  }

  // Short waits: the stand-ins are quick.
  static lumivar::SendOptions fast() {
    return {.ready = {.start_limit = 20s,
                      .no_child_limit = 8s,
                      .settled = 5s,
                      .input_limit = 20s,
                      .late_input_limit = 3s,
                      .quiet = 150ms,
                      .start_poll = 20ms,
                      .input_poll = 10ms},
            .reaction_limit = 5s};
  }

  Result<lumivar::SendReply> send(lumivar::SendRequest request,
                                  lumivar::SendOptions options = fast()) {
    return core::async::runtime()
        .spawn(lumivar::send_context(state_, ipc::CallingWindow{"main", "main"}, std::move(request),
                                     options))
        .wait();
  }

  // A tab created for `agent`'s program that started it with its launch,
  // recorded with `mode_key`, once the program shows its screen.
  std::shared_ptr<lumivar::term::Session> agent_tab(const StandIn& agent, std::string id,
                                                    lumivar::tool::Connector connector,
                                                    std::optional<std::string> mode_key) {
    auto tab = add_tab(*state_, id, connector, agent.command());
    if (tab == nullptr) return nullptr;
    state_->set_launch(id, {.command = agent.command(), .mode_key = std::move(mode_key)});
    EXPECT_TRUE(eventually([&] { return agent.starts() >= 1; }));
    return tab;
  }

  // The request's mode key.
  static std::string key_of(const lumivar::SendRequest& request) {
    return lumivar::mode_key(request.mode_id, request.mode_prompt);
  }

  static lumivar::SendRequest request(std::vector<lumivar::ledger::Line> transcript,
                                      lumivar::tool::Connector connector = claude) {
    return {.term_id = std::nullopt,
            .connector = connector,
            .meeting_id = std::string("weekly"),
            .mode_id = std::string("sales"),
            .mode_prompt = "Answer briefly.",
            .with_screen = false,
            .transcript = std::move(transcript)};
  }

  static std::filesystem::path meeting_folder(std::optional<std::string> meeting_id) {
    return std::filesystem::path(std::getenv("HOME")) / ".brisvale" / "lumivar" /
           lumivar::context::folder_name(meeting_id);
  }

  std::size_t ledger_entries() {
    return state_->with_ledger([](const lumivar::ledger::Ledger& l) { return l.entries().size(); });
  }

  Folder bin_;
  std::shared_ptr<Scripted> scripted_ = std::make_shared<Scripted>();
  std::shared_ptr<lumivar::LumivarState> state_ = std::make_shared<lumivar::LumivarState>();
};

}  // namespace send_test

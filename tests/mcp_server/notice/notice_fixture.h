// A recording fake desktop as the notices' application, with links the test
// controls: whether a meeting is live, and the lifetimes waiting to end (each
// ends only when the test expires it). The process-wide list starts and ends
// empty, and the real links are back after each case.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp_server/notice/links.h"
#include "mcp_server/notice/list.h"
#include "mcp_server/tools/frame.h"
#include "support/fake_desktop.h"

namespace notice_test {

namespace pd = platform::desktop;
namespace mn = mcp_server::notice;

struct Pending {
  std::chrono::nanoseconds lifetime{0};
  std::function<void()> expire;
};

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mn::shown().clear();
    mn::set_links({.meeting_is_live = [this] { return live.load(); },
                   .after =
                       [this](std::chrono::nanoseconds lifetime, std::function<void()> expire) {
                         const std::lock_guard lock(pending_mutex);
                         pending.push_back({lifetime, std::move(expire)});
                       }});
  }

  void TearDown() override {
    mn::set_links({});
    mn::shown().clear();
    pending.clear();
    fake->run_pending();  // posted window jobs hold the desktop
  }

  // A window labelled "summary", shown or hidden.
  void add_summary(bool visible) {
    ASSERT_TRUE(fake->create_window({.label = "summary", .visible = visible}).has_value());
  }

  // The payloads of the events emitted to `target` under `event`, in order.
  std::vector<nlohmann::json> emitted(std::string_view target, std::string_view event) const {
    std::vector<nlohmann::json> payloads;
    const std::string prefix = std::string(event) + " ";
    for (const pd::fake::Operation& op : fake->operations()) {
      if (op.kind == "emit_to" && op.label == target && op.detail.starts_with(prefix)) {
        payloads.push_back(nlohmann::json::parse(op.detail.substr(prefix.size())));
      }
    }
    return payloads;
  }

  std::size_t notices_changed() const {
    return emitted("mcp-notice", "mcp:notices-changed").size();
  }

  std::vector<std::string> listed_titles() const {
    std::vector<std::string> titles;
    for (const mn::Notice& notice : mn::shown().entries()) titles.push_back(notice.title);
    return titles;
  }

  std::shared_ptr<pd::fake::FakeDesktop> fake = pd::fake::create({});
  mcp_server::tools::App app{.desktop = fake, .host = nullptr, .version = "1.0.0"};
  std::atomic<bool> live{false};
  std::mutex pending_mutex;
  std::vector<Pending> pending;  // guarded by pending_mutex
};

}  // namespace notice_test

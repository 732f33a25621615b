// The interface's content security policy in a real WebKitGTK window: a fixture
// page served with the header the bundle serves has its inline script refused
// and its inline styles applied; the embedded interface itself loads and runs
// under that header. Each test waits on the main loop with a bounded timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "app_context/context.h"
#include "platform/desktop/desktop.h"

namespace {

namespace pd = platform::desktop;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous: the first page of a process starts WebKit's helper processes.
constexpr auto wait_limit = 30s;

const app_context::Context& context() {
  static const app_context::Context made = app_context::generate();
  return made;
}

// The fixture folder, with the policy the bundle serves on its entry document
// added to every HTML page.
pd::AssetSource fixture_source() {
  pd::AssetSource folder = pd::folder_source(BRISVALE_APP_CONTEXT_FIXTURES);
  return [folder](std::string_view path) -> std::optional<pd::Asset> {
    auto asset = folder(path);
    if (asset && path.ends_with(".html"))
      asset->headers.emplace_back("Content-Security-Policy",
                                  context().document_policy("index.html"));
    return asset;
  };
}

class ServedPolicyTest : public ::testing::Test {
 protected:
  void start(pd::AssetSource assets) {
    pd::Options options;
    options.backend = pd::Backend::gtk;
    options.assets = std::move(assets);
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::move(*made);
    desktop_->set_invoke_handler([this](pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
      if (call.command != "test_report") return false;
      const json args = json::parse(std::get<std::string>(call.payload));
      reports_[args.at("id").get<std::string>()] = args.at("outcome");
      reply->json("null");
      return true;
    });
  }

  void TearDown() override { desktop_.reset(); }

  json report(const std::string& id) {
    const bool arrived = desktop_->run_until([&] { return reports_.contains(id); }, wait_limit);
    EXPECT_TRUE(arrived) << "no report " << id;
    return arrived ? reports_.at(id) : json();
  }

  // The JSON value of `script` in the webview, once the page answers.
  std::optional<std::string> evaluate(const std::string& webview, const std::string& script) {
    std::optional<Result<std::string>> answer;
    const Status posted = desktop_->evaluate_script(
        webview, script, [&answer](Result<std::string> value) { answer = std::move(value); });
    if (!posted.has_value()) return std::nullopt;
    if (!desktop_->run_until([&] { return answer.has_value(); }, wait_limit)) return std::nullopt;
    if (!answer->has_value()) return std::nullopt;
    return **answer;
  }

  std::unique_ptr<pd::Desktop> desktop_;
  std::map<std::string, json> reports_;  // main thread
};

TEST_F(ServedPolicyTest, inline_scripts_are_refused_while_inline_styles_apply) {
  start(fixture_source());
  ASSERT_TRUE(
      desktop_->create_window({.label = "main", .url = pd::app_url("csp_page.html")}).has_value());
  const json outcome = report("csp");
  ASSERT_TRUE(outcome.is_object());
  EXPECT_EQ(outcome.at("inlineRan"), false);
  EXPECT_EQ(outcome.at("styledWidth"), "123px");
  EXPECT_EQ(outcome.at("attributedHeight"), "45px");
  bool script_refused = false;
  for (const json& directive : outcome.at("violations")) {
    const std::string name = directive.get<std::string>();
    EXPECT_TRUE(name.starts_with("script-src")) << name;
    script_refused = script_refused || name.starts_with("script-src");
  }
  EXPECT_TRUE(script_refused) << outcome.dump();
}

TEST_F(ServedPolicyTest, the_embedded_interface_runs_under_its_policy) {
  start(context().asset_source());
  ASSERT_TRUE(desktop_->create_window({.label = "main", .url = pd::app_url("")}).has_value());
  // The interface's first render fills the root element; its module scripts
  // run only if the app scheme serves them with a script type under the policy.
  const std::string rendered =
      "(() => { const r = document.getElementById('root');"
      " return r !== null && r.childElementCount > 0; })()";
  // Polled one page round trip at a time, within the usual bound.
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  std::optional<std::string> answer;
  while (answer != "true" && std::chrono::steady_clock::now() < deadline)
    answer = evaluate("main", rendered);
  EXPECT_EQ(answer, "true");
}

}  // namespace

// Loading snapshots: the cache in front of the builds, the checks around them,
// the two commands through a router table of their own, and the workspace
// composed from a loaded snapshot. The application handle is stored once per
// process, so the first test runs before it is.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "core/runtime.h"
#include "core/utf8.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "mode_files/context_workspace/location.h"
#include "mode_files/workspace_commands/commands.h"
#include "platform/desktop/state_registry.h"
#include "snapshot_fixture.h"

namespace {

using namespace snapshot_test;

struct SnapshotCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"warm_mode_source_snapshot", &ss::warm_mode_source_snapshot>(
          ipc::key("modeId"), ipc::key("charBudget")),
      ipc::async<"load_mode_source_snapshot", &ss::load_mode_source_snapshot>(
          ipc::key("modeId"), ipc::key("charBudget")),
      ipc::async<"prepare_mode_context_workspace",
                 &mode_files::workspace_commands::prepare_mode_context_workspace>(
          ipc::key("modeId")),
  };
};

Result<ss::SharedSnapshot> load(std::string mode, std::uint64_t budget) {
  return core::async::runtime().spawn(ss::load_cached(std::move(mode), budget)).wait();
}

class LoaderTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<SnapshotCommands>(
        {.states = std::make_shared<platform::desktop::StateRegistry>(), .runtime = &runtime_});
  }
  void TearDown() override {
    runtime_.stop();
    runtime_.join();
    SnapshotTest::TearDown();
  }
  // Stores the handle unless a test did already.
  void initialize() { ss::initialize(app_, {}); }

  std::string call(std::string command, std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  }

  // A mode "m" with one folder of two small files.
  void small_mode() {
    const fs::path dir = make_folder("small");
    put(dir / "a.md", "alpha");
    put(dir / "b.ts", "beta < gamma");
    connect("m", "d", dir);
  }

  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-snap"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(LoaderTest, ABuildBeforeSetupIsRefused) {
  small_mode();
  EXPECT_EQ(load("m", 10'000), std::unexpected(std::string(ss::kNotInitialized)));
  EXPECT_EQ(packer_.runs(), 0u);
  EXPECT_EQ(ss::testing::cached_count(), 0u);
}

TEST_F(LoaderTest, RefusalsBeforeAnyBuild) {
  initialize();
  small_mode();
  EXPECT_EQ(load("m", 1'024), std::unexpected(std::string(ss::kBudgetTooSmall)));
  sign_in_as("");
  EXPECT_EQ(load("m", 10'000), std::unexpected(std::string("Unauthorized")));
  EXPECT_EQ(packer_.runs(), 0u);
}

TEST_F(LoaderTest, AHitIsTheSameSnapshotAndBudgetsAboveTheCapShareIt) {
  initialize();
  small_mode();
  auto first = load("m", 24'000'000);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = load("m", 30'000'000);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(packer_.runs(), 1u);
  EXPECT_EQ(packer_.budgets[0], 23'998'976u);
  EXPECT_EQ((*first)->paths, (std::vector<std::string>{"dir-1/a.md", "dir-1/b.ts"}));

  // Another budget builds again and replaces the first budget's entry.
  auto other = load("m", 1'025);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(packer_.runs(), 2u);
  EXPECT_EQ(packer_.budgets[1], 1u);
  EXPECT_TRUE((*other)->budget_exceeded);
  EXPECT_EQ(ss::testing::cached_count(), 1u);
  ASSERT_TRUE(load("m", 24'000'000).has_value());
  EXPECT_EQ(packer_.runs(), 3u);
}

TEST_F(LoaderTest, AnInvalidationDuringTheBuildRefusesItsResult) {
  initialize();
  small_mode();
  const fs::path folder = files_.path() / "small";
  struct Case {
    const char* name;
    std::function<void()> invalidate;
  };
  const Case cases[] = {
      {"the mode", [this] { ss::invalidate_mode(app_, "m"); }},
      {"its folder", [this, folder] { ss::invalidate_directory(app_, folder); }},
      {"the whole cache", [] { (void)ss::clear_snapshot_cache(); }},
  };
  for (const Case& c : cases) {
    ss::testing::reset();
    const std::size_t runs = packer_.runs();
    bool once = true;
    packer_.during = [&] {
      if (std::exchange(once, false)) c.invalidate();
    };
    EXPECT_EQ(load("m", 10'000), std::unexpected(std::string(ss::kSourceChanged))) << c.name;
    EXPECT_EQ(ss::testing::cached_count(), 0u) << c.name;
    auto next = load("m", 10'000);
    ASSERT_TRUE(next.has_value()) << c.name << ": " << next.error();
    EXPECT_EQ(packer_.runs(), runs + 2) << c.name;
    EXPECT_EQ(ss::testing::cached_count(), 1u) << c.name;
  }
  EXPECT_EQ(events_.payloads("source-snapshot-invalidated"),
            (std::vector<std::string>{R"({"modeId":"m"})", R"({"modeId":"m"})"}));
}

TEST_F(LoaderTest, AnotherUserNeverSeesTheFirstUsersSnapshot) {
  initialize();
  small_mode();
  auto alices = load("m", 10'000);
  ASSERT_TRUE(alices.has_value());
  sign_in_as("bob");
  auto bobs = load("m", 10'000);
  ASSERT_TRUE(bobs.has_value());
  EXPECT_NE(alices->get(), bobs->get());
  EXPECT_EQ(packer_.runs(), 2u);

  // The user changing while a build runs fails the load and caches nothing.
  ss::testing::reset();
  packer_.during = [this] { sign_in_as("carol"); };
  EXPECT_EQ(load("m", 10'000), std::unexpected(std::string(ss::kOwnerChanged)));
  EXPECT_EQ(ss::testing::cached_count(), 0u);
}

TEST_F(LoaderTest, ConcurrentLoadsOfOneKeyBuildOnce) {
  initialize();
  small_mode();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  packer_.during = [released] { released.wait(); };
  auto first = core::async::runtime().spawn(ss::load_cached("m", 10'000));
  auto second = core::async::runtime().spawn(ss::load_cached("m", 10'000));
  release.set_value();
  auto a = first.wait();
  auto b = second.wait();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(packer_.runs(), 1u);
}

TEST_F(LoaderTest, BlockingLoadsShareTheCacheAndTheBuildLock) {
  initialize();
  small_mode();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  packer_.during = [released] { released.wait(); };
  auto async_load = core::async::runtime().spawn(ss::load_cached("m", 10'000));
  std::vector<Result<ss::SharedSnapshot>> blocking(3);
  std::vector<std::thread> threads;
  for (auto& out : blocking) {
    threads.emplace_back([&out] { out = ss::load_cached_blocking("m", 10'000); });
  }
  release.set_value();
  for (std::thread& t : threads) t.join();
  auto first = async_load.wait();
  ASSERT_TRUE(first.has_value()) << first.error();
  for (const auto& out : blocking) {
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->get(), first->get());
  }
  EXPECT_EQ(packer_.runs(), 1u);
  EXPECT_EQ(ss::load_cached_blocking("m", 1'024),
            std::unexpected(std::string(ss::kBudgetTooSmall)));
}

TEST_F(LoaderTest, AFailingBuildIsReportedAndCachesNothing) {
  initialize();
  small_mode();
  packer_.during = [] { throw std::runtime_error("packer exploded"); };
  EXPECT_EQ(load("m", 10'000),
            std::unexpected(std::string("source snapshot task panicked: packer exploded")));
  EXPECT_EQ(ss::load_cached_blocking("m", 10'000),
            std::unexpected(std::string("source snapshot task panicked: packer exploded")));
  EXPECT_EQ(ss::testing::cached_count(), 0u);
  packer_.during = {};
  EXPECT_TRUE(load("m", 10'000).has_value());
}

TEST_F(LoaderTest, BrokenStateFailsLoads) {
  initialize();
  small_mode();
  ss::testing::break_generation_lock();
  EXPECT_EQ(load("m", 10'000), std::unexpected(std::string(ss::kGenerationUnavailable)));
  ss::testing::reset();
  ss::testing::break_cache_lock();
  EXPECT_EQ(load("m", 10'000), std::unexpected(std::string(ss::kCacheUnavailable)));
  EXPECT_EQ(packer_.runs(), 0u);
}

TEST_F(LoaderTest, TheCommandsAnswerTheSnapshotRecord) {
  initialize();
  const fs::path dir = make_folder("cmd");
  put(dir / "a.md", "alpha");
  connect("m", "d", dir);
  packer_.answers.push_back(rs::RenderedSources{.block = "<packed/>",
                                                .compact_block = "c",
                                                .paths = {"dir-1/a.md"},
                                                .revision = std::string(64, 'f'),
                                                .excluded_paths = {},
                                                .total_chars = 9,
                                                .source_count = 1});
  const std::string record =
      R"({"block":"<packed/>","compactBlock":"c","paths":["dir-1/a.md"],"totalChars":9,)"
      R"("complete":true,"budgetExceeded":false,"revision":")" +
      std::string(64, 'f') + R"(","sourceCount":1,"skippedCount":0,"requiresModeRetrieval":false})";
  EXPECT_EQ(call("warm_mode_source_snapshot", R"({"modeId":"m","charBudget":50000})"),
            "json " + record);
  EXPECT_EQ(call("load_mode_source_snapshot", R"({"modeId":"m","charBudget":50000})"),
            "json " + record);
  EXPECT_EQ(packer_.runs(), 1u);
  EXPECT_EQ(call("load_mode_source_snapshot", R"({"modeId":"m","charBudget":1024})"),
            "reject source snapshot budget is too small");
  EXPECT_EQ(call("load_mode_source_snapshot", R"({"modeId":"m"})"),
            "reject command load_mode_source_snapshot missing required key charBudget");
  EXPECT_EQ(call("warm_mode_source_snapshot", R"({"modeId":"m","charBudget":-1})")
                .rfind("reject invalid args `charBudget`", 0),
            0u);
}

TEST_F(LoaderTest, TheWorkspaceIsComposedFromTheLoadedSnapshot) {
  initialize();
  small_mode();
  mode_files::workspace_commands::set_host(
      {.local_data_dir = app_.local_data_dir,
       .signed_in_uid = [] { return Result<std::string>("alice"); }});
  mode_files::workspace_commands::set_sources_provider(
      {.load_snapshot = ss::workspace_texts,
       .render_documents = [](std::string_view) -> Result<std::string> { return std::string(); },
       .pack_is_project_folder = [](std::string_view) { return false; }});
  const std::string reply = call("prepare_mode_context_workspace", R"({"modeId":"m"})");
  ASSERT_TRUE(reply.starts_with("json {\"directory\":")) << reply;
  auto cached = load("m", 24'000'000);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(packer_.runs(), 1u);
  const mode_files::context_workspace::Host host{
      .local_data_dir = app_.local_data_dir,
      .signed_in_uid = [] { return Result<std::string>("alice"); }};
  auto folder = mode_files::context_workspace::workspace_path(host, "m");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(test_support::read_file(*folder / "sources.md"),
            core::utf8::trim_white_space((*cached)->block));
  EXPECT_EQ(test_support::read_file(*folder / "sources.compact.txt"), "compact:2");
  // Invalidating the mode takes the workspace copies away.
  ss::invalidate_mode(app_, "m");
  EXPECT_FALSE(fs::exists(*folder / "sources.md"));
  EXPECT_FALSE(fs::exists(*folder / "sources.compact.txt"));
  mode_files::workspace_commands::set_host({});
}

}  // namespace

// The journals at start-up: leftovers of an earlier run go at launch, and every
// sign-out of the run clears the journals of the moment.
#include "meeting_context/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal_world.h"
#include "support/fake_desktop.h"

namespace {

using journal_test::final_line;
using journal_test::World;
namespace mc = meeting_context;
namespace fs = std::filesystem;

TEST(journal_startup, launch_and_every_sign_out_clear_the_journals) {
  World world;
  ASSERT_TRUE(world.append("m", "old", {final_line("e", "x")}).has_value());
  ASSERT_TRUE(world.end("m", "closed").has_value());
  world.restart();  // the file of the earlier run stays behind
  ASSERT_EQ(world.files().size(), 1u);

  auto desktop =
      std::shared_ptr<platform::desktop::fake::FakeDesktop>(platform::desktop::fake::create({}));
  std::vector<std::function<void()>> jobs;
  (void)mc::start(*desktop, world.state,
                  [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
  EXPECT_TRUE(world.files().empty());

  for (int sign_out = 0; sign_out < 2; ++sign_out) {
    SCOPED_TRACE(sign_out);
    ASSERT_TRUE(world.append("m", "a", {final_line("e", "x")}).has_value());
    ASSERT_TRUE(world.end("m", "b").has_value());
    ASSERT_TRUE(desktop->emit(std::string(mc::logged_out_event), "null").has_value());
    desktop->run_pending();
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(sign_out + 1));
    EXPECT_FALSE(world.files().empty());  // cleared by the job, not the listener itself
    jobs.back()();
    EXPECT_TRUE(world.files().empty());
    EXPECT_EQ(world.read("m", "a", 0).error(), "meeting context is unavailable");
    // Ended keys are forgotten too.
    EXPECT_TRUE(world.append("m", "b", {final_line("e", "x")}).has_value());
    mc::clear_journals(*world.state);
  }
}

}  // namespace

// Typing into an agent tab: the pause before Enter, the bytes a line and a
// pasted image path arrive as (with bracketed paste on and off), and a tab that
// has ended. The receiving program is a stand-in agent that records its input.
#include "lumivar/tool/typing.h"

#include <gtest/gtest.h>

#include <string>

#include "lumivar/send/fixtures.h"
#include "lumivar/term/state.h"

namespace {

using namespace std::chrono_literals;
using send_test::Behaviour;
using send_test::StandIn;

TEST(type_pause, grows_with_the_text_up_to_a_limit) {
  struct Case {
    std::size_t bytes;
    std::chrono::milliseconds pause;
  };
  const Case cases[] = {{0, 150ms},      {49, 150ms},     {50, 151ms},       {10'000, 350ms},
                        {32'499, 799ms}, {32'500, 800ms}, {1'000'000, 800ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(lumivar::tool::type_pause(c.bytes), c.pause);
  }
}

class Typing : public ::testing::Test {
 protected:
  // A tab running the stand-in, once it has switched paste on or settled.
  std::shared_ptr<lumivar::term::Session> tab_with(const StandIn& agent, bool paste) {
    auto tab = send_test::add_tab(state_, "lumivar-typing", send_test::claude, agent.command());
    if (tab == nullptr) return nullptr;
    EXPECT_TRUE(send_test::eventually([&] { return agent.starts() == 1; }));
    EXPECT_TRUE(send_test::eventually(
        [&] { return tab->paste_on() == paste && tab->quiet_for() > 300ms; }));
    return tab;
  }
  void TearDown() override { state_.shutdown_all(); }

  send_test::Folder bin_;
  lumivar::LumivarState state_;
};

TEST_F(Typing, a_line_goes_inside_paste_markers_without_escapes_when_paste_is_on) {
  StandIn agent(bin_.path, "claude");
  auto tab = tab_with(agent, true);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(lumivar::tool::type_line(*tab, "say \x1b[31mhi\x1b there").has_value());
  EXPECT_TRUE(agent.received_has("\r"));
  EXPECT_EQ(agent.received(), "\x1b[200~say [31mhi there\x1b[201~\r");
}

TEST_F(Typing, a_line_goes_as_it_is_when_paste_is_off) {
  StandIn agent(bin_.path, "claude", Behaviour{.paste = false});
  auto tab = tab_with(agent, false);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(lumivar::tool::type_line(*tab, "say \x1b[31mhi").has_value());
  EXPECT_TRUE(agent.received_has("\r"));
  EXPECT_EQ(agent.received(), "say \x1b[31mhi\r");
}

TEST_F(Typing, an_image_path_is_always_pasted_and_not_entered) {
  StandIn agent(bin_.path, "claude", Behaviour{.paste = false});
  auto tab = tab_with(agent, false);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(lumivar::tool::paste_image(*tab, "/tmp/shot-001.png").has_value());
  EXPECT_TRUE(agent.received_has("\x1b[201~"));
  EXPECT_EQ(agent.received(), "\x1b[200~/tmp/shot-001.png\x1b[201~");
}

TEST_F(Typing, an_ended_tab_gives_its_write_error) {
  auto tab = send_test::add_tab(state_, "lumivar-ended", std::nullopt, "exit");
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(send_test::eventually([&] { return tab->exited(); }));
  const std::string ended(lumivar::term::exited_text);
  EXPECT_EQ(lumivar::tool::type_line(*tab, "x"), std::unexpected(ended));
  EXPECT_EQ(lumivar::tool::paste_image(*tab, "/x.png"), std::unexpected(ended));
}

}  // namespace

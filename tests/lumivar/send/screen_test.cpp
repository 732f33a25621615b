// Reading an agent's screen: the compacted text that fixed phrases are looked
// for in, its 600-byte window, and the trust, sign-in, permission and busy
// checks over texts shaped like real terminal output (colours, bold, cursor
// moves, line breaks between words), plus the byte windows a tab's checks read.
#include "lumivar/send/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumivar/send/fixtures.h"
#include "lumivar/term/state.h"

namespace {

using lumivar::agent_busy;
using lumivar::compact_screen;
using lumivar::pending_choice;
using lumivar::screen_window;
using lumivar::waiting_on_user;

TEST(compact_screen, drops_spacing_controls_and_escapes_and_lowers_case) {
  struct Case {
    std::string text;
    std::string compacted;
  };
  const Case cases[] = {
      {"", ""},
      {"Do you want", "doyouwant"},
      // White space of every kind, not only ASCII.
      {"a\tb\r\nc\u00a0d\u3000e\u2028f\u0085g", "abcdefg"},
      // Other controls, C0 and C1, and DEL.
      {"a\x01\x07\x7f"
       "b\u0080\u009fc",
       "abc"},
      // Control sequences end at their final character, whatever it is.
      {"\x1b[1mBold\x1b[0m \x1b[38;5;208mcolour\x1b[2K\x1b[3A!", "boldcolour!"},
      {"x\x1b[?2004hy", "xy"},
      // Operating-system commands end at BEL or at ESC "\".
      {"\x1b]0;title\x07kept", "kept"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      // Any other escape is two characters.
      {"\x1b(Bok", "bok"},
      {"\x1b"
       "7a\x1b"
       "8",
       "a"},
      // Sequences cut off by the end of the text.
      {"end\x1b[12;", "end"},
      {"end\x1b]0;no end", "end"},
      {"end\x1b", "end"},
      // Full lower case, beyond ASCII.
      {"ÄÖÜ ΣΑΣ", "äöüσασ"},
      {"\u0130", "i\u0307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compact_screen(c.text), c.compacted);
  }
}

TEST(screen_window, keeps_the_last_600_compacted_bytes_from_a_character_boundary) {
  EXPECT_EQ(screen_window(std::string(600, 'a')), std::string(600, 'a'));
  EXPECT_EQ(screen_window(std::string(300, 'b') + " " + std::string(300, 'a')),
            std::string(300, 'b') + std::string(300, 'a'));
  EXPECT_EQ(screen_window("x" + std::string(600, 'a')), std::string(600, 'a'));
  // The cut lands inside "é" (2 bytes): the window starts after it.
  const std::string tail(599, 'a');
  EXPECT_EQ(screen_window("zzé" + tail), tail);
}

TEST(waiting_on_user, finds_trust_then_sign_in_phrases_in_any_letter_case) {
  struct Case {
    std::string screen;
    std::optional<std::string> message;
  };
  const std::string trust(lumivar::trust_text);
  const std::string sign_in(lumivar::sign_in_text);
  const Case cases[] = {
      {"Do you trust the files in this folder?", trust},
      {"DO YOU TRUST THIS?", trust},
      {"Yes, I trust this folder", trust},
      {"> Sign in with ChatGPT", sign_in},
      {"Enter the device code below", sign_in},
      {"Please run /login", sign_in},
      // Both: the trust question is answered first.
      {"Run /login ... do you trust", trust},
      // Not compacted: the words must stand as written.
      {"do\x1b[1myou trust", std::nullopt},
      {"dont trust it", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    EXPECT_EQ(waiting_on_user(std::string_view(c.screen)), c.message);
  }
}

TEST(pending_choice, needs_the_question_and_the_first_option_in_the_window) {
  struct Case {
    std::string screen;
    bool asking;
  };
  const std::string question =
      "\x1b[1mDo\x1b[0m \x1b[1myou\x1b[0m want to make this edit to \x1b[36mmain.cpp\x1b[0m?\r\n";
  const Case cases[] = {
      {question + "\x1b[32m❯\x1b[0m 1. Yes\r\n  2. No\r\n", true},
      {"Do you\r\nwant this?\r\n 1.  Yes", true},
      {question, false},
      {"1. Yes\r\n2. No", false},
      // The question has scrolled out of the 600 compacted bytes.
      {question + std::string(700, 'x') + " 1. Yes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const std::optional<std::string> asking = pending_choice(std::string_view(c.screen));
    EXPECT_EQ(asking,
              c.asking ? std::optional<std::string>(lumivar::permission_text) : std::nullopt);
  }
}

TEST(agent_busy, looks_for_the_interrupt_hint_in_the_window) {
  EXPECT_TRUE(agent_busy("\x1b[2m(esc to\x1b[0m interrupt)"));
  EXPECT_TRUE(agent_busy("✻ Thinking… (3s · ESC TO INTERRUPT)"));
  EXPECT_FALSE(agent_busy("> "));
  EXPECT_FALSE(agent_busy("esc to interrupt" + std::string(600, 'y')));
}

// A tab's checks read only its newest output: 800 bytes for the trust and
// sign-in question, 4000 for the permission question.
TEST(screen_checks, read_the_newest_output_of_a_tab) {
  lumivar::LumivarState state;
  const std::string filler_900 = "printf '%0900d' 0";
  auto trust_far = send_test::add_tab(state, "lumivar-t1", std::nullopt,
                                      "printf 'Do you trust this folder?'; " + filler_900);
  auto trust_near = send_test::add_tab(state, "lumivar-t2", std::nullopt,
                                       filler_900 + "; printf 'Do you trust this folder?'");
  auto choice_far = send_test::add_tab(state, "lumivar-t3", std::nullopt,
                                       "printf 'Do you want it?\\r\\n1. Yes'; printf '%4100s' ''");
  auto choice_near = send_test::add_tab(state, "lumivar-t4", std::nullopt,
                                        "printf '%3000s' ''; printf 'Do you want it?\\r\\n1. Yes'");
  ASSERT_TRUE(trust_far && trust_near && choice_far && choice_near);
  ASSERT_TRUE(send_test::eventually(
      [&] { return trust_near->recent_output(4000).find("folder?") != std::string::npos; }));
  ASSERT_TRUE(send_test::eventually(
      [&] { return trust_far->recent_output(8000).find("000000000") != std::string::npos; }));
  ASSERT_TRUE(send_test::eventually(
      [&] { return choice_near->recent_output(8000).find("1. Yes") != std::string::npos; }));
  ASSERT_TRUE(send_test::eventually(
      [&] { return choice_far->recent_output(8000).find("1. Yes") != std::string::npos; }));
  // Let the shells print their prompts too.
  ASSERT_TRUE(send_test::eventually(
      [&] { return choice_far->quiet_for() > std::chrono::milliseconds(300); }));

  EXPECT_EQ(waiting_on_user(*trust_near), std::string(lumivar::trust_text));
  EXPECT_EQ(waiting_on_user(*trust_far), std::nullopt);
  EXPECT_EQ(pending_choice(*choice_near), std::string(lumivar::permission_text));
  EXPECT_EQ(pending_choice(*choice_far), std::nullopt);
  state.shutdown_all();
}

}  // namespace

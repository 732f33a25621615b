// Terminal tabs on real pseudo-terminals running the system's bash: output to
// the attached view and the replay, input echo, resizing seen by stty, process
// group kills, the exit frame, the tail text and the child's environment.
#include "lumivar/term/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <string>

#include "lumivar/term/fixtures.h"

namespace {

namespace term = lumivar::term;
using term_test::eventually;
using term_test::Folder;
using term_test::Frames;

// The tabs' login shells read a home folder of the test's own, so the
// machine's start files (which may be slow or wait on background jobs) play no
// part.
class PrivateHome : public ::testing::Environment {
 public:
  // The final 1 replaces a HOME that is already set. Test environments are set up before the first
  // test runs, so each shell started here inherits the new value.
  void SetUp() override { ::setenv("HOME", home_.path.c_str(), 1); }

 private:
  // A member rather than a local of SetUp, so the folder lasts as long as the environment object
  // does.
  Folder home_;
};
// Registered while globals are initialised, before the tests are run. The test framework takes
// ownership of the object, so nothing here may delete it; the variable exists just to make the
// call happen.
[[maybe_unused]] ::testing::Environment* const private_home =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);

// Starts a bash tab in the given folder, by default 24 by 80 and without a command line. With a
// line, bash runs that command instead of waiting for input.
std::shared_ptr<term::Session> bash_tab(const Folder& folder, std::uint16_t rows = 24,
                                        std::uint16_t cols = 80,
                                        std::optional<std::string> line = std::nullopt) {
  auto tab = term::spawn({.id = "lumivar-test",
                          .shell = lumivar::shell::Shell::bash,
                          .agent = std::nullopt,
                          .rows = rows,
                          .cols = cols,
                          .line = std::move(line),
                          .cwd = folder.path,
                          .is_private = false});
  // The message after << is evaluated just when the check fails, so error() is not called on a
  // result that holds a tab.
  EXPECT_TRUE(tab.has_value()) << tab.error();
  // A failed start gives null, so each test has to stop with ASSERT_NE before it uses the tab.
  return tab.has_value() ? *tab : nullptr;
}

// Whether a process is gone (or only a zombie waiting for its reaper).
bool is_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // No stat file to open means that the process has ended and been reaped.
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The name in parentheses may itself contain parentheses or spaces, so the search runs from the
  // end. In "42 (a) Z 1" the last one is at index 5 and the state letter two further on, at index
  // 7.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(term_session, typed_input_echoes_to_the_attached_view) {
  Folder folder;
  auto tab = bash_tab(folder);
  ASSERT_NE(tab, nullptr);
  Frames frames;
  const term::Attached attached = tab->attach(frames.sink());
  EXPECT_EQ(attached.view, 1u);
  EXPECT_FALSE(attached.exited);
  // The terminal echoes the typed command, so the sum is left for the shell to work out: "hi-42"
  // appears in its output but not in the echo. The other tests use arithmetic for the same reason.
  ASSERT_TRUE(tab->write("echo hi-$((40+2)) in $PWD\r").has_value());
  EXPECT_TRUE(frames.saw("hi-42 in " + folder.path.string()));
  tab->kill();
}

TEST(term_session, resize_reaches_the_child_and_sizes_are_clamped) {
  Folder folder;
  // One row and five columns are below the smallest size, so the child should see 2 rows and 10
  // columns.
  auto tab = bash_tab(folder, 1, 5);
  ASSERT_NE(tab, nullptr);
  Frames frames;
  (void)tab->attach(frames.sink());
  ASSERT_TRUE(tab->write("stty size\r").has_value());
  EXPECT_TRUE(frames.saw("2 10"));
  ASSERT_TRUE(tab->resize(33, 101).has_value());
  ASSERT_TRUE(tab->write("stty size\r").has_value());
  EXPECT_TRUE(frames.saw("33 101"));
  ASSERT_TRUE(tab->resize(0, 0).has_value());
  // The frames still hold the earlier "2 10", which would satisfy a plain search at once. The
  // "size=" prefix ties the match to this command, and the echoed command has "size=$(" there
  // instead.
  ASSERT_TRUE(tab->write("echo size=$(stty size)\r").has_value());
  EXPECT_TRUE(frames.saw("size=2 10"));
  tab->kill();
}

TEST(term_session, a_second_attach_replaces_the_first_view) {
  Folder folder;
  auto tab = bash_tab(folder);
  ASSERT_NE(tab, nullptr);
  Frames first;
  Frames second;
  EXPECT_EQ(tab->attach(first.sink()).view, 1u);
  ASSERT_TRUE(tab->write("echo one-$((1))\r").has_value());
  // Waiting here makes sure the output has been recorded before the second view attaches and
  // receives the replay.
  ASSERT_TRUE(first.saw("one-1"));
  const term::Attached again = tab->attach(second.sink());
  EXPECT_EQ(again.view, 2u);
  // The replay holds what the first view saw.
  EXPECT_NE(again.scrollback.find("one-1"), std::string::npos);
  // Taken after the second attach, so any later growth would mean that the replaced view still
  // receives output.
  const std::string first_before = first.text();
  ASSERT_TRUE(tab->write("echo two-$((2))\r").has_value());
  EXPECT_TRUE(second.saw("two-2"));
  EXPECT_EQ(first.text(), first_before);
  // An older view cannot detach the newer one; detaching without a view can.
  tab->detach(1);
  // View 1 is no longer the current one, so its detach must leave view 2 receiving.
  ASSERT_TRUE(tab->write("echo three-$((3))\r").has_value());
  EXPECT_TRUE(second.saw("three-3"));
  tab->detach(std::nullopt);
  ASSERT_TRUE(tab->write("echo four-$((4))\r").has_value());
  // Output is still recorded while no view is attached.
  EXPECT_TRUE(
      eventually([&] { return tab->recent_output(4000).find("four-4") != std::string::npos; }));
  // Checked after the text is known to have arrived, since before that its absence would prove
  // nothing.
  EXPECT_EQ(second.text().find("four-4"), std::string::npos);
  tab->kill();
}

TEST(term_session, kill_ends_the_whole_process_group_and_sends_the_exit_frame) {
  Folder folder;
  auto tab = bash_tab(folder);
  ASSERT_NE(tab, nullptr);
  Frames frames;
  (void)tab->attach(frames.sink());
  // An interactive bash gives a background job a process group of its own, so this sleep is
  // outside the shell's group and kill() has to reach it as well.
  ASSERT_TRUE(tab->write("sleep 1000 & echo BG=$!=$((1+1))\r").has_value());
  // The line end is part of the search because "=2" alone would also match the start of a process
  // id such as 2345.
  ASSERT_TRUE(frames.saw("=2\r\n"));
  std::smatch m;
  // Kept in a variable because the match results point into the string that was searched.
  const std::string text = frames.text();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("BG=([0-9]+)=2")));
  const pid_t background = std::stoi(m[1]);
  // Shows that the process was alive before the kill, so its absence afterwards is the kill's
  // doing.
  ASSERT_FALSE(is_gone(background));
  tab->kill();
  // The exit frame and the end of the processes arrive on their own time after kill() returns, so
  // both are polled for.
  EXPECT_TRUE(eventually([&] { return frames.exits() == 1; }));
  EXPECT_TRUE(eventually([&] { return is_gone(background); }));
  EXPECT_TRUE(tab->exited());
  EXPECT_EQ(tab->write("x").error(), "the terminal has exited");
  EXPECT_EQ(tab->resize(10, 10).error(), "the terminal has exited");
  // Attaching still works after the end.
  Frames late;
  const term::Attached after = tab->attach(late.sink());
  EXPECT_TRUE(after.exited);
  // The recorded output outlives the child, so a view that attaches late can still show what
  // happened.
  EXPECT_NE(after.scrollback.find("BG="), std::string::npos);
}

TEST(term_session, kill_ends_background_children_of_a_command_line_too) {
  Folder folder;
  // Without job control the background child shares the shell's process group.
  auto tab = bash_tab(folder, 24, 80, std::string("sleep 1000 & echo BG=$!=$((1+1)); wait"));
  ASSERT_NE(tab, nullptr);
  Frames frames;
  (void)tab->attach(frames.sink());
  ASSERT_TRUE(frames.saw("=2"));
  std::smatch m;
  const std::string text = frames.text();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("BG=([0-9]+)=2")));
  const pid_t background = std::stoi(m[1]);
  ASSERT_FALSE(is_gone(background));
  tab->kill();
  EXPECT_TRUE(eventually([&] { return frames.exits() == 1; }));
  EXPECT_TRUE(eventually([&] { return is_gone(background); }));
}

TEST(term_session, the_child_leaving_ends_the_tab_with_one_exit_frame) {
  Folder folder;
  // The shell ends by itself with status 3. The exit frame compared below has just its type, so
  // the status is not part of it.
  auto tab = bash_tab(folder, 24, 80, std::string("echo from-the-line; exit 3"));
  ASSERT_NE(tab, nullptr);
  Frames frames;
  (void)tab->attach(frames.sink());
  EXPECT_TRUE(eventually([&] { return tab->exited(); }));
  EXPECT_TRUE(eventually([&] { return frames.exits() == 1; }));
  // The reader may still be draining the terminal when the wait thread sends the
  // exit frame: the last output comes, but not necessarily before it.
  EXPECT_TRUE(eventually(
      [&] { return tab->recent_output(4000).find("from-the-line") != std::string::npos; }));
  // An exit message leaves out the data field altogether, while a data message writes the ESC byte
  // as a JSON escape.
  EXPECT_EQ((term::TermMessage{term::TermMessage::Type::exit, {}}.json()), R"({"type":"exit"})");
  EXPECT_EQ((term::TermMessage{term::TermMessage::Type::data, "a\x1b"}.json()),
            R"({"type":"data","data":"a\u001b"})");
}

TEST(term_session, without_a_view_a_cursor_position_request_is_answered) {
  Folder folder;
  auto tab = bash_tab(folder);
  ASSERT_NE(tab, nullptr);
  // The printf sends the request ESC [ 6 n, and read takes the reply up to its final R. The
  // expansion then strips everything through the bracket, so the reply ESC [ 1 ; 1 R prints as
  // ANS=1;1=. With no view attached, the session has to send that reply itself or read would go on
  // waiting.
  ASSERT_TRUE(
      tab->write("printf '\\033[6n'; read -rs -d R ans; echo \"ANS=${ans#*[}=\"\r").has_value());
  EXPECT_TRUE(
      eventually([&] { return tab->recent_output(4000).find("ANS=1;1=") != std::string::npos; }));
  tab->kill();
}

TEST(term_session, replay_keeps_the_last_512_chunks_and_the_tail_cuts_at_characters) {
  Folder folder;
  auto tab = bash_tab(folder, 24, 80, std::string("sleep 1000"));
  ASSERT_NE(tab, nullptr);
  // Chunks as the reader thread hands them over (the tab prints nothing while
  // it sleeps).
  for (int i = 1; i <= 513; ++i) tab->emit_output("<" + std::to_string(i) + ">");
  Frames frames;
  const std::string replay = tab->attach(frames.sink()).scrollback;
  // 513 chunks were handed over and 512 are kept, so "<1>" is gone and the replay starts at "<2>".
  EXPECT_TRUE(replay.starts_with("<2><3>")) << replay.substr(0, 40);
  EXPECT_TRUE(replay.ends_with("<513>"));

  tab->emit_output("\xe2\x82\xac\xe2\x82\xac");  // two three-byte characters
  // The limit counts bytes. The last four would begin inside the first character, so the cut moves
  // forward to the next whole one and three bytes come back.
  EXPECT_EQ(tab->recent_output(4), "\xe2\x82\xac");
  EXPECT_EQ(tab->recent_output(6), "\xe2\x82\xac\xe2\x82\xac");
  // Five bytes of "<513>" and six of the two characters fill the limit of eleven exactly.
  EXPECT_EQ(tab->recent_output(11), "<513>\xe2\x82\xac\xe2\x82\xac");
  EXPECT_EQ(tab->recent_output(0), "");
  tab->kill();
}

TEST(term_session, the_child_gets_the_tab_environment) {
  // CLAUDECODE and the name starting with CLAUDE_CODE_ must be dropped, while CLAUDECODEX
  // resembles them and must stay. PATH and TERM are there to be replaced.
  const std::vector<std::string> inherited = {"HOME=/h",         "PATH=/old",     "CLAUDECODE=1",
                                              "CLAUDE_CODE_X=1", "CLAUDECODEX=1", "TERM=dumb"};
  // The order matters in this comparison: the kept variables come first, then the new PATH, then
  // the terminal's own values. The old PATH and TERM must not remain beside the new ones.
  const std::vector<std::string> shared = {"HOME=/h",
                                           "CLAUDECODEX=1",
                                           "PATH=/new",
                                           "TERM=xterm-256color",
                                           "COLORTERM=truecolor",
                                           "TERM_PROGRAM=Brisvale"};
  EXPECT_EQ(term::child_environment(inherited, "/new", false, {}), shared);
  std::vector<std::string> private_env =
      term::child_environment(inherited, "/new", true, {{"LANG", "en_US.UTF-8"}});
  // A private tab gets one more variable, between PATH and TERM, and the extra pairs passed by the
  // caller come last.
  EXPECT_EQ(private_env, (std::vector<std::string>{"HOME=/h", "CLAUDECODEX=1", "PATH=/new",
                                                   "CLAUDE_CODE_SKIP_PROMPT_HISTORY=1",
                                                   "TERM=xterm-256color", "COLORTERM=truecolor",
                                                   "TERM_PROGRAM=Brisvale", "LANG=en_US.UTF-8"}));

  Folder folder;
  auto tab = bash_tab(folder);
  ASSERT_NE(tab, nullptr);
  // The same values read from inside a real shell, which shows that the built environment reaches
  // the child. The echoed command still has the variable names, so it cannot match.
  ASSERT_TRUE(tab->write("echo \"E=$TERM/$COLORTERM/$TERM_PROGRAM=\"\r").has_value());
  EXPECT_TRUE(eventually([&] {
    return tab->recent_output(4000).find("E=xterm-256color/truecolor/Brisvale=") !=
           std::string::npos;
  }));
  tab->kill();
}

TEST(term_session, start_failures_are_reported) {
  Folder folder;
  // The shell exists but its working folder does not. The failure comes back as an error from
  // spawn() instead of a tab that ends at once.
  auto missing_folder = term::spawn({.id = "lumivar-x",
                                     .shell = lumivar::shell::Shell::bash,
                                     .agent = std::nullopt,
                                     .rows = 24,
                                     .cols = 80,
                                     .line = std::nullopt,
                                     .cwd = folder.path / "gone",
                                     .is_private = false});
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error(), "start bash: No such file or directory");
  // This part expects a machine without PowerShell 7; where it is installed the start would
  // succeed and the check below would fail.
  auto no_program = term::spawn({.id = "lumivar-y",
                                 .shell = lumivar::shell::Shell::pwsh,
                                 .agent = std::nullopt,
                                 .rows = 24,
                                 .cols = 80,
                                 .line = std::nullopt,
                                 .cwd = folder.path,
                                 .is_private = false});
  ASSERT_FALSE(no_program.has_value());
  EXPECT_EQ(no_program.error(), "PowerShell 7 is not installed");
  // Process 1 is the system's init process, so it is refused as the root of a tree.
  EXPECT_EQ(term::ProcessTree::adopt(1).error(), "invalid pid");
}

}  // namespace

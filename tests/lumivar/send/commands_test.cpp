// The context send on real tabs running stand-in agents: which tab receives
// it, what the first and later messages hold (context text, recent or new and
// corrected lines, the screenshot pasted or named), the meeting folder's files,
// what the ledger records and when, and the messages that ask the user to act.
#include "lumivar/send/commands.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "lumivar/context/instructions.h"
#include "lumivar/send/delivery.h"
#include "lumivar/send/screen.h"
#include "lumivar/send/send_fixture.h"
#include "lumivar/send/sending.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;
using lumivar::ledger::Line;
using send_test::Behaviour;
using send_test::claude;
using send_test::codex;
using send_test::StandIn;
using send_test::typed;

// Makes an owned string of a fixed message, so that std::unexpected gets the same error type as
// the results it is compared with.
std::string failure(std::string_view text) { return std::string(text); }

// The fixed instructions as they arrive in the typed line: one line.
std::string prompt_as_typed() {
  // Works on a copy, and each line break becomes exactly one space, so the length stays the same.
  std::string text(lumivar::context::system_prompt());
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

class Send : public send_test::SendTest {};

TEST_F(Send, a_tab_that_is_not_open_is_refused) {
  auto ended = send_test::add_tab(*state_, "lumivar-ended", codex, "exit");
  ASSERT_NE(ended, nullptr);
  // The shell needs a moment to end. Until then the tab would still count as open, and the rows
  // that expect a refusal could fail.
  ASSERT_TRUE(send_test::eventually([&] { return ended->exited(); }));
  struct Case {
    std::optional<std::string> term_id;
    lumivar::tool::Connector connector;
  };
  const Case cases[] = {
      {"lumivar-unknown", claude},
      {"lumivar-ended", codex},
      // Without an id: no open tab of that program (the ended one does not count).
      {std::nullopt, codex},
      {std::nullopt, claude},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term_id.value_or("(none)"));
    // The request has something to say, so the refusal can only be about the tab.
    lumivar::SendRequest r = request({{"1", "Hello"}}, c.connector);
    r.term_id = c.term_id;
    EXPECT_EQ(send(r), std::unexpected(failure(lumivar::tab_closed_text)));
  }
}

TEST_F(Send, the_first_send_types_the_recent_transcript_and_later_sends_only_what_changed) {
  StandIn agent(bin_.path, "claude");
  // The tab below is launched with this request's own mode key, so the first message needs no
  // context text.
  lumivar::SendRequest first = request({{"1", "Hello"}, {"2", "World"}});
  auto tab = agent_tab(agent, "lumivar-a", claude, key_of(first));
  ASSERT_NE(tab, nullptr);

  auto reply = send(first);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->term_id, "lumivar-a");
  EXPECT_FALSE(reply->attached);
  // The launch had this mode: no context text.
  EXPECT_EQ(agent.received(), typed("Meeting transcript so far: Hello | World"));
  EXPECT_EQ(test_support::read_file(meeting_folder("weekly") / "transcript.md"), "Hello\nWorld\n");
  // One entry stands for this meeting in this agent. The later sends compare their lines with it.
  EXPECT_EQ(ledger_entries(), 1U);

  // The same lines again: nothing to send, nothing typed.
  EXPECT_EQ(send(first), std::unexpected(failure(lumivar::no_new_lines_text)));
  EXPECT_EQ(agent.received(), typed("Meeting transcript so far: Hello | World"));

  // One line corrected, one new.
  lumivar::SendRequest later = request({{"1", "Hello"}, {"2", "World!"}, {"3", "Again"}});
  reply = send(later);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(send_test::pastes(agent.received()).back(),
            "Corrected earlier lines: World! New transcript lines: Again");
  // The file holds the whole corrected transcript, not a log of the changes that were sent.
  EXPECT_EQ(test_support::read_file(meeting_folder("weekly") / "transcript.md"),
            "Hello\nWorld!\nAgain\n");

  // Another mode: the mode update comes first.
  lumivar::SendRequest moved =
      request({{"1", "Hello"}, {"2", "World!"}, {"3", "Again"}, {"4", "Next"}});
  moved.mode_id = "general";
  // The spaces and the line break around the prompt are there to be trimmed: the message holds
  // just "Be formal."
  moved.mode_prompt = "  Be formal.\n";
  reply = send(moved);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(send_test::pastes(agent.received()).back(),
            "Meeting mode changed. Mode instructions: Be formal. New transcript lines: Next");
  // "general" has no documents to compose.
  EXPECT_TRUE(scripted_->composed.empty());
}

TEST_F(Send, the_first_send_carries_the_context_text_the_mode_calls_for) {
  struct Case {
    std::string name;
    // The launch's mode key: none (or no launch) gives the full context; the
    // request's own gives none; another gives the mode update.
    enum class Launch { none, without_mode, same_mode, other_mode } launch;
    std::string expected_start;
  };
  const std::string recent = "Meeting transcript so far: Hi";
  const Case cases[] = {
      {"codex", Case::Launch::without_mode,
       prompt_as_typed() + " Mode instructions: Answer briefly. " + recent},
      {"pi", Case::Launch::same_mode, recent},
      {"claude", Case::Launch::other_mode,
       "Meeting mode changed. Mode instructions: Answer briefly. " + recent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lumivar::tool::Connector connector = c.name == "codex" ? codex
                                               : c.name == "pi"  ? send_test::pi
                                                                 : claude;
    StandIn agent(bin_.path, c.name);
    lumivar::SendRequest r = request({{"1", "Hi"}}, connector);
    // Cleared before key_of(r) is called below, because the launch key has to be made from the
    // request as it will be sent. Without a mode id the expected messages name no documents.
    r.mode_id = std::nullopt;
    // Left empty for a launch without a mode, which makes the first message open with the full
    // instructions.
    std::optional<std::string> launch_key;
    if (c.launch == Case::Launch::same_mode) launch_key = key_of(r);
    // Any key that differs from the request's own would do here; it has to look like a mode that
    // was replaced.
    if (c.launch == Case::Launch::other_mode) launch_key = "general\nSomething else";
    auto tab = agent_tab(agent, "lumivar-" + c.name, connector, launch_key);
    ASSERT_NE(tab, nullptr);
    r.term_id = "lumivar-" + c.name;
    auto reply = send(r);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // Compares everything received, so a stray key press or a second message would also fail.
    EXPECT_EQ(agent.received(), typed(c.expected_start));
  }
}

TEST_F(Send, a_plain_shell_tab_gets_the_agent_started_with_the_built_command) {
  StandIn agent(bin_.path, "codex");
  auto tab = send_test::add_tab(*state_, "lumivar-shell", std::nullopt);
  ASSERT_NE(tab, nullptr);
  // Waits until the shell accepts pastes and has been silent for more than 300 ms, a sign that its
  // prompt is complete. A command typed earlier could be lost or mixed with the shell's own
  // output.
  ASSERT_TRUE(send_test::eventually([&] { return tab->paste_on() && tab->quiet_for() > 300ms; }));
  lumivar::SendRequest r = request({{"1", "Hi"}}, codex);
  r.term_id = "lumivar-shell";
  auto reply = send(r);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The request goes to a tab without an agent, so the send itself has to start the program, and
  // exactly once.
  EXPECT_EQ(agent.starts(), 1);
  // No launch: no previous mode, so the full context opens the message.
  const std::vector<std::string> sent = send_test::pastes(agent.received());
  ASSERT_EQ(sent.size(), 1U);
  // The prompt's text comes from the instructions themselves, so a change in their wording doesn't
  // break this test.
  EXPECT_EQ(sent[0].rfind(prompt_as_typed(), 0), 0U);
  EXPECT_TRUE(
      sent[0].ends_with(" Mode instructions: Answer briefly. Meeting transcript so far: Hi"));

  // A program that is not installed cannot be started.
  auto other = send_test::add_tab(*state_, "lumivar-shell2", std::nullopt);
  ASSERT_NE(other, nullptr);
  lumivar::SendRequest for_claude = request({{"1", "Hi"}}, claude);
  for_claude.term_id = "lumivar-shell2";
  EXPECT_EQ(send(for_claude), std::unexpected(failure("Claude Code isn't installed.")));
}

TEST_F(Send, without_a_tab_id_the_first_open_tab_of_the_program_gets_it) {
  // Both programs have the same name, so the second needs a folder of its own. That also keeps
  // what the two receive apart.
  send_test::Folder bin2;
  StandIn first(bin_.path, "codex");
  StandIn second(bin2.path, "codex");
  lumivar::SendRequest r = request({{"1", "Hi"}}, codex);
  // The order of these two lines matters: the tab added first is the one that has to be chosen.
  ASSERT_NE(agent_tab(first, "lumivar-c1", codex, key_of(r)), nullptr);
  ASSERT_NE(agent_tab(second, "lumivar-c2", codex, key_of(r)), nullptr);
  auto reply = send(r);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->term_id, "lumivar-c1");
  EXPECT_EQ(first.received(), typed("Meeting transcript so far: Hi"));
  // Both tabs would fit the request, so this shows that the message isn't sent to each of them.
  EXPECT_EQ(second.received(), "");
}

TEST_F(Send, nothing_said_yet_is_refused_before_anything_is_typed) {
  StandIn agent(bin_.path, "claude");
  lumivar::SendRequest r = request({});
  // The tab is open and its agent fits, so only the empty transcript is left as a reason to
  // refuse.
  ASSERT_NE(agent_tab(agent, "lumivar-e", claude, key_of(r)), nullptr);
  EXPECT_EQ(send(r), std::unexpected(failure(lumivar::nothing_said_text)));
  EXPECT_EQ(agent.received(), "");
  EXPECT_EQ(ledger_entries(), 0U);
  // No screen was asked for, so no capture may be made either.
  EXPECT_EQ(scripted_->captures, 0);
}

TEST_F(Send, the_first_send_keeps_the_newest_lines_within_its_budget) {
  StandIn agent(bin_.path, "claude");
  std::vector<Line> lines;
  for (int i = 0; i < 300; ++i) {
    // Starting at 1000 gives each number four digits. The text is then filled with dots to exactly
    // 40 bytes, which makes the number of kept lines easy to work out.
    std::string text = "line " + std::to_string(1000 + i);
    text.resize(40, '.');
    lines.push_back({std::to_string(i), text});
  }
  lumivar::SendRequest r = request(lines);
  ASSERT_NE(agent_tab(agent, "lumivar-b", claude, key_of(r)), nullptr);
  auto reply = send(r);
  ASSERT_TRUE(reply.has_value()) << reply.error();

  const std::filesystem::path transcript = meeting_folder("weekly") / "transcript.md";
  std::string expected =
      "Meeting transcript so far (older lines are in " + transcript.string() + "): ";
  for (int i = 300 - 186; i < 300; ++i) {
    if (i > 300 - 186) expected += " | ";
    expected += lines[static_cast<std::size_t>(i)].text;
  }
  EXPECT_EQ(agent.received(), typed(expected));
  const std::string file = test_support::read_file(transcript);
  // The message is cut, but the file it points to holds all 300 lines.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 300);
}

TEST(first_send_part, keeps_lines_while_bytes_plus_three_fit) {
  using Form = lumivar::context::Update::Form;
  struct Case {
    std::string name;
    std::vector<std::size_t> sizes;  // oldest first
    Form form;
    std::size_t kept;
  };
  // Each line counts with 3 extra bytes against a budget of 8000, so 3997 + 3 twice fits exactly,
  // and 3998 is one too many. The walk goes from the newest line back. In the last row 990 costs
  // 993, and 7103 more would make 8096, so it stops there, although the oldest line would cost
  // just 4.
  const Case cases[] = {
      {"empty", {}, Form::whole, 0},
      {"all fit", {10, 20}, Form::whole, 2},
      {"exactly the budget", {3997, 3997}, Form::whole, 2},
      {"one byte over", {3998, 3997}, Form::tail, 1},
      {"the newest alone is too long", {5, 7998}, Form::tail, 0},
      {"the newest alone just fits", {5, 7997}, Form::tail, 1},
      // An older short line is not taken once a longer one stopped the walk.
      {"stops at the first that does not fit", {1, 7100, 990}, Form::tail, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line> transcript;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      transcript.push_back({std::to_string(i), std::string(c.sizes[i], 'a')});
    }
    const lumivar::TranscriptPart part = lumivar::first_send_part(transcript);
    EXPECT_EQ(part.form, c.form);
    // Has to stop the test on a mismatch, because the loop below uses c.kept as the range for its
    // indexes.
    ASSERT_EQ(part.lines.size(), c.kept);
    for (std::size_t i = 0; i < c.kept; ++i) {
      // The kept lines are the end of the transcript in their old order. For {5, 7997} with one
      // kept, index 2 - 1 + 0 = 1 is the newest line.
      EXPECT_EQ(part.lines[i].size(), c.sizes[c.sizes.size() - c.kept + i]);
    }
  }
}

TEST_F(Send, a_screenshot_is_pasted_for_an_idle_claude_and_named_otherwise) {
  struct Case {
    std::string name;
    lumivar::tool::Connector connector;
    std::string screen;
    std::vector<Line> transcript;
    bool pasted;
    std::string line;  // the typed line with "{shot}" for the screenshot's path
  };
  // Claude gets the picture pasted if it is idle, and its path in the text if the screen shows the
  // interrupt hint. That hint is wrapped in colour codes, so it has to be recognised despite them.
  // The other programs get the path in either case.
  const Case cases[] = {
      {"claude", claude, "", {{"1", "Look"}}, true, "Meeting transcript so far: Look"},
      {"codex",
       codex,
       "",
       {{"1", "Look"}},
       false,
       "Meeting transcript so far: Look Screenshot: {shot}"},
      {"claude",
       claude,
       "\x1b[2m(esc to interrupt)\x1b[0m",
       {{"1", "Look"}},
       false,
       "Meeting transcript so far: Look Screenshot: {shot}"},
      // Nothing said yet, but a screen: only Enter after the paste.
      {"claude", claude, "", {}, true, ""},
      {"pi", send_test::pi, "", {}, false, "Screenshot: {shot}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(n));
    send_test::Folder bin;
    StandIn agent(bin.path, c.name, Behaviour{.screen = c.screen});
    scripted_->shot = std::string(send_test::tiny_png_base64);
    // A new meeting for each row starts the numbering of screenshots again, which is why each row
    // can expect shot-001.png. The counter moves on here, so meeting "shots-0" belongs to tab
    // "lumivar-s1".
    const std::string meeting = "shots-" + std::to_string(n++);
    lumivar::SendRequest r = request(c.transcript, c.connector);
    r.meeting_id = meeting;
    r.with_screen = true;
    const std::string id = "lumivar-s" + std::to_string(n);
    ASSERT_NE(agent_tab(agent, id, c.connector, key_of(r)), nullptr);
    // The sequence ESC[?2004h turns on bracketed paste. Seeing it in the output means that the
    // agent has started, and is not still behind the shell.
    ASSERT_TRUE(send_test::eventually([&] {
      return state_->get(id).value()->recent_output(4000).find("\x1b[?2004h") != std::string::npos;
    }));
    r.term_id = id;
    auto reply = send(r);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_TRUE(reply->attached);
    const std::string shot = (meeting_folder(meeting) / "shot-001.png").string();
    EXPECT_TRUE(std::filesystem::exists(shot));
    std::string line = c.line;
    // The path isn't known when the table is written, so the mark, six characters long, is
    // replaced here. Rows with a pasted picture have no mark and stay as they are.
    if (const std::size_t at = line.find("{shot}"); at != std::string::npos)
      line.replace(at, 6, shot);
    std::string expected;
    // The path of the picture arrives as a paste of its own, before the message and without an
    // Enter between them.
    if (c.pasted) {
      expected = std::string(send_test::paste_open) + shot + std::string(send_test::paste_close);
    }
    // typed() stands for a pasted line followed by Enter. Without a message the picture still has
    // to be submitted, so a lone Enter remains.
    expected += line.empty() ? "\r" : typed(line);
    EXPECT_EQ(agent.received(), expected);
    state_->shutdown_all();
  }
}

TEST_F(Send, a_failed_or_unusable_screenshot_leaves_the_message_without_it) {
  struct Case {
    std::string name;
    Result<std::string> shot;
    std::vector<Line> transcript;
    std::optional<std::string> typed_line;  // none: refused with "Nothing has been said yet."
  };
  // A capture that fails and one that returns something other than an image have the same outcome:
  // the text is sent alone. If there is no text either, nothing is left to send and the request is
  // refused.
  const Case cases[] = {
      {"capture failed",
       std::unexpected(std::string("Screen capture took too long; sent without the screen.")),
       {{"1", "Hi"}},
       "Meeting transcript so far: Hi"},
      {"capture failed, nothing said", std::unexpected(std::string("no screen")), {}, std::nullopt},
      {"not an image",
       std::string("bm90IGFuIGltYWdl"),
       {{"1", "Hi"}},
       "Meeting transcript so far: Hi"},
      {"not an image, nothing said", std::string("bm90IGFuIGltYWdl"), {}, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send_test::Folder bin;
    StandIn agent(bin.path, "claude");
    scripted_->shot = c.shot;
    lumivar::SendRequest r = request(c.transcript);
    r.with_screen = true;
    const std::string id = "lumivar-f" + std::to_string(n++);
    ASSERT_NE(agent_tab(agent, id, claude, key_of(r)), nullptr);
    r.term_id = id;
    auto reply = send(r);
    if (c.typed_line) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      // The request asked for the screen, so the reply has to tell the caller that none was
      // attached.
      EXPECT_FALSE(reply->attached);
      EXPECT_EQ(agent.received(), typed(*c.typed_line));
    } else {
      EXPECT_EQ(reply, std::unexpected(failure(lumivar::nothing_said_text)));
      // The refusal comes before any typing, so the agent must not have seen even a lone Enter.
      EXPECT_EQ(agent.received(), "");
    }
    state_->shutdown_all();
  }
}

TEST_F(Send, the_ledger_is_left_alone_when_the_agent_does_not_react) {
  StandIn agent(bin_.path, "claude", Behaviour{.react = false});
  lumivar::SendRequest r = request({{"1", "Hi"}});
  ASSERT_NE(agent_tab(agent, "lumivar-quiet", claude, key_of(r)), nullptr);
  lumivar::SendOptions options = fast();
  // Shortens the wait for a reaction that will not come; the test goes through it twice.
  options.reaction_limit = 500ms;
  const std::string not_taken(lumivar::not_taken_text);
  EXPECT_EQ(send(r, options), std::unexpected(not_taken));
  // Lines are recorded once the agent has reacted. Recorded earlier, they would count as sent and
  // be left out of the next message.
  EXPECT_EQ(ledger_entries(), 0U);
  // The tab was released, and the same lines are sent again.
  EXPECT_EQ(send(r, options), std::unexpected(not_taken));
  // The second attempt repeats the complete first message. It is neither refused as having no new
  // lines nor reduced to an update.
  EXPECT_EQ(agent.received(),
            typed("Meeting transcript so far: Hi") + typed("Meeting transcript so far: Hi"));
}

TEST_F(Send, a_second_send_to_a_busy_tab_is_refused_until_the_first_ends) {
  StandIn agent(bin_.path, "claude");
  // This file serves as a gate that holds the first send in its waiting phase for as long as the
  // test needs.
  const std::filesystem::path go = bin_.path / "go";
  lumivar::SendRequest r = request({{"1", "Hi"}});
  // The launch starts the program only once "go" exists.
  auto tab = send_test::add_tab(
      *state_, "lumivar-wait", claude,
      "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; " + agent.command());
  ASSERT_NE(tab, nullptr);
  // The launch command is the agent's own, without the waiting loop, and the mode key keeps
  // context text out of the messages.
  state_->set_launch("lumivar-wait", {.command = agent.command(), .mode_key = key_of(r)});
  // Shared between the test and the source that is handed over to the state, so the counter lives
  // as long as either of them uses it.
  auto looks = std::make_shared<std::atomic<int>>(0);
  send_test::use_source(*state_, std::make_unique<send_test::CountingSource>(looks));

  // Runs on the runtime, so the test thread is free to start a second send in the meantime.
  auto first =
      core::async::runtime().spawn(lumivar::send_context(state_, ipc::CallingWindow{}, r, fast()));
  // The first send waits for the program.
  ASSERT_TRUE(send_test::eventually([&] { return looks->load() > 0; }));
  EXPECT_EQ(send(r), std::unexpected(failure(lumivar::still_sending_text)));

  // Opens the gate. The loop in the tab looks for the file every 0.05 seconds and then starts the
  // agent.
  test_support::write_file(go, "");
  auto done = first.wait();
  ASSERT_TRUE(done.has_value()) << done.error();
  // Released: the next send goes through.
  auto next = send(request({{"1", "Hi"}, {"2", "There"}}));
  ASSERT_TRUE(next.has_value()) << next.error();
  // Two messages arrived, so the refused send left nothing in the tab. The second is an update,
  // which shows that the first was recorded.
  EXPECT_EQ(agent.received(),
            typed("Meeting transcript so far: Hi") + typed("New transcript lines: There"));
}

TEST_F(Send, the_guard_is_released_however_the_send_ends) {
  // Holding the result keeps the tab taken. The guards made inside the expectations below are
  // temporaries that end with their statement.
  auto guard = lumivar::Sending::begin(state_, "lumivar-x");
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE(lumivar::Sending::begin(state_, "lumivar-x").has_value());
  // The guard is kept per tab, so a send to one tab doesn't hold up another.
  EXPECT_TRUE(lumivar::Sending::begin(state_, "lumivar-y").has_value());
  {
    // Moving hands the hold on the tab to the new guard. Destroying the emptied one in the next
    // line must not release it, and the refusal that follows checks this. The tab becomes free
    // when "moved" leaves its block.
    lumivar::Sending moved = std::move(*guard);
    guard.reset();
    EXPECT_FALSE(lumivar::Sending::begin(state_, "lumivar-x").has_value());
  }
  EXPECT_TRUE(lumivar::Sending::begin(state_, "lumivar-x").has_value());
}

TEST_F(Send, questions_on_the_screen_are_answered_in_the_tab_first) {
  struct Case {
    std::string screen;
    std::string message;
  };
  // One row for each kind of question, each with its own message to the user. The marker in the
  // last row is wrapped in colour codes, as a real agent would draw it, and still has to be
  // recognised.
  const Case cases[] = {
      {"Do you trust the files in this folder?\r\n", std::string(lumivar::trust_text)},
      {"Welcome! Run /login to sign in.\r\n", std::string(lumivar::sign_in_text)},
      {"Do you want to make this edit?\r\n\x1b[32m❯\x1b[0m 1. Yes\r\n  2. No\r\n",
       std::string(lumivar::permission_text)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    send_test::Folder bin;
    StandIn agent(bin.path, "claude", Behaviour{.screen = c.screen});
    lumivar::SendRequest r = request({{"1", "Hi"}});
    const std::string id = "lumivar-q" + std::to_string(n++);
    auto tab = agent_tab(agent, id, claude, key_of(r));
    ASSERT_NE(tab, nullptr);
    // Waits for the first line end, so the question is on the screen before the send looks at it.
    // A send that came earlier would find no question and type its message.
    ASSERT_TRUE(send_test::eventually(
        [&] { return tab->recent_output(4000).find("\r\n") != std::string::npos; }));
    r.term_id = id;
    EXPECT_EQ(send(r), std::unexpected(c.message));
    // A message typed now could be taken as the answer to the question, so nothing at all may
    // arrive, not even Enter.
    EXPECT_EQ(agent.received(), "");
  }
}

TEST_F(Send,
       the_trust_check_stops_once_the_agent_took_a_message_but_permissions_are_always_checked) {
  StandIn agent(bin_.path, "claude");
  lumivar::SendRequest r = request({{"1", "Hi"}});
  ASSERT_NE(agent_tab(agent, "lumivar-t", claude, key_of(r)), nullptr);
  // Shown after the agent has taken a message, so these words are part of a reply and no longer a
  // question at startup.
  agent.set_after_enter("Do you trust the files in this folder?\r\n");
  ASSERT_TRUE(send(r).has_value());
  // The text has to be on the screen before the next send, or that send would pass without meeting
  // it.
  ASSERT_TRUE(send_test::eventually([&] {
    return state_->get("lumivar-t").value()->recent_output(800).find("trust") != std::string::npos;
  }));

  // Another meeting is a first send under a new key, but to the same process.
  lumivar::SendRequest other = request({{"1", "Hi"}});
  other.meeting_id = "another";
  // Replaces the text for the next Enter, so the permission question appears after the second
  // message and doesn't hinder it.
  agent.set_after_enter("Do you want to proceed?\r\n 1. Yes\r\n 2. No\r\n");
  auto reply = send(other);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The same line is sent again as a first message, because the other meeting has no entry in the
  // ledger yet.
  EXPECT_EQ(send_test::pastes(agent.received()).back(), "Meeting transcript so far: Hi");

  ASSERT_TRUE(send_test::eventually([&] {
    return state_->get("lumivar-t").value()->recent_output(800).find("proceed") !=
           std::string::npos;
  }));
  // This agent has already taken two messages, yet the open question still stops the third. The
  // new line makes sure that the refusal isn't about having nothing to send.
  EXPECT_EQ(send(request({{"1", "Hi"}, {"2", "More"}})),
            std::unexpected(std::string(lumivar::permission_text)));
}

TEST_F(Send, a_restarted_agent_gets_a_first_send_again) {
  StandIn agent(bin_.path, "claude");
  lumivar::SendRequest r = request({{"1", "Hi"}});
  auto tab = agent_tab(agent, "lumivar-r", claude, key_of(r));
  ASSERT_NE(tab, nullptr);
  lumivar::SendOptions options = fast();
  // Shortened so that the test doesn't have to wait long before a missing agent is started again.
  options.ready.start_limit = 1s;
  ASSERT_TRUE(send(r, options).has_value());
  // The ledger's key holds the process id of the agent. Taking the first entry relies on the send
  // above having succeeded, which leaves exactly one.
  const std::uint32_t pid = state_->with_ledger(
      [](const lumivar::ledger::Ledger& l) { return l.entries().begin()->first.agent_pid; });
  // SIGKILL can't be caught, so the agent ends at once, without a chance to react.
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // The tab's shell takes over; past the start limit the launch is typed again.
  ASSERT_TRUE(send_test::eventually([&] {
    // 1200 ms lies safely past the start limit of one second set above, measured from the start of
    // the tab. The paste mode shows that the shell is back at its prompt.
    return tab->paste_on() && std::chrono::steady_clock::now() - tab->started() > 1200ms;
  }));
  lumivar::SendRequest later = request({{"1", "Hi"}, {"2", "Again"}});
  auto reply = send(later, options);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(agent.starts(), 2);
  // The new process has seen nothing, so it gets the whole transcript, including the line that the
  // old one already had.
  EXPECT_EQ(send_test::pastes(agent.received()).back(), "Meeting transcript so far: Hi | Again");
  // The restarted agent has another process id and thus another key. The entry of the old process
  // stays beside it.
  EXPECT_EQ(ledger_entries(), 2U);
}

TEST_F(Send, mode_documents_are_composed_only_when_the_mode_changed) {
  StandIn agent(bin_.path, "codex");
  scripted_->sources = std::string("# Sales playbook\n");
  lumivar::SendRequest r = request({{"1", "Hi"}}, codex);
  // A launch without a mode key counts as a change of mode, so the first message carries the
  // instructions and the documents.
  ASSERT_NE(agent_tab(agent, "lumivar-m", codex, std::nullopt), nullptr);
  auto reply = send(r);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(scripted_->composed, std::vector<std::string>{"sales"});
  const std::filesystem::path sources = meeting_folder("weekly") / "sources.md";
  // The documents are written to a file in the meeting's folder, and the message gives just the
  // path to it.
  EXPECT_EQ(test_support::read_file(sources), "# Sales playbook\n");
  EXPECT_TRUE(
      send_test::pastes(agent.received())
          .back()
          .ends_with(" Mode instructions: Answer briefly. Mode documents: " + sources.string() +
                     ", read it when a question needs them. Meeting transcript so far: Hi"));

  // Same mode: nothing composed.
  ASSERT_TRUE(send(request({{"1", "Hi"}, {"2", "More"}}, codex)).has_value());
  // Still the one call from before: the list records attempts, so an unneeded one would show here.
  EXPECT_EQ(scripted_->composed.size(), 1U);

  // Another mode whose documents cannot be composed: sent without them.
  scripted_->sources = std::unexpected(std::string("mode was deleted"));
  lumivar::SendRequest moved = request({{"1", "Hi"}, {"2", "More"}, {"3", "Last"}}, codex);
  // The prompt stays the same, so the new id alone makes this a change of mode.
  moved.mode_id = "support";
  reply = send(moved);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The second name shows that composing was tried and failed. The message below then leaves the
  // documents out instead of stopping the send.
  EXPECT_EQ(scripted_->composed, (std::vector<std::string>{"sales", "support"}));
  EXPECT_EQ(send_test::pastes(agent.received()).back(),
            "Meeting mode changed. Mode instructions: Answer briefly. New transcript lines: Last");
}

TEST_F(Send, no_control_character_of_the_transcript_reaches_the_terminal) {
  StandIn agent(bin_.path, "claude");
  // The three lines hold a line break, colour codes with a bell, and a tab with a carriage return.
  // Typed as they are, they could submit the message early or act on the terminal.
  lumivar::SendRequest r =
      request({{"1", "line\nbreak"}, {"2", "\x1b[31mred\x1b[0m\x07"}, {"3", "tab\there\r"}});
  ASSERT_NE(agent_tab(agent, "lumivar-c", claude, key_of(r)), nullptr);
  ASSERT_TRUE(send(r).has_value());
  const std::string received = agent.received();
  // The paste marks and the final Enter are control sequences too, but they belong to the send
  // itself. They are checked here and taken off before the search below.
  ASSERT_TRUE(received.starts_with(send_test::paste_open));
  ASSERT_TRUE(received.ends_with(std::string(send_test::paste_close) + "\r"));
  const std::string inner = send_test::pastes(received).at(0);
  // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there and
  // count as control characters.
  EXPECT_EQ(std::count_if(inner.begin(), inner.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
            0);
  // Each control character becomes one space and nothing is merged. The escape before "[31m"
  // leaves a space next to that of the separator, and so does the bell at the end of the line. The
  // rest of a colour code stays as plain text.
  EXPECT_EQ(inner, "Meeting transcript so far: line break |  [31mred [0m  | tab here ");
  // The file keeps the texts as received.
  EXPECT_EQ(test_support::read_file(meeting_folder("weekly") / "transcript.md"),
            "line\nbreak\n\x1b[31mred\x1b[0m\x07\ntab\there\r\n");
}

}  // namespace

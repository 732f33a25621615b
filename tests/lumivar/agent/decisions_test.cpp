// What a new tab makes of the attached-chat lookup's answer: the program it
// runs, the chat it continues and the notice; the meeting copy it records and
// what the Codex copy watcher is given, for every form of start.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumivar/agent/attached_chat.h"
#include "lumivar/tool/stand_in.h"

namespace {

namespace agent = lumivar::agent;
namespace tool = lumivar::tool;
using lumivar::sessions::Resume;
using tool_test::claude;
using tool_test::codex;
using tool_test::pi;

// Wraps a start and the program it belongs to as the lookup's answer for an attached chat. The
// folder id is fixed to "d1", which the loop below expects to find unchanged in the continuation.
Resume chat(tool::Start start, tool::Connector connector) {
  return Resume{
      Resume::Chat{.directory_id = "d1", .start = std::move(start), .connector = connector}};
}

TEST(attached_chat, the_lookup_answer_picks_the_program_and_the_chat) {
  struct Case {
    std::string name;
    Resume resume;
    tool::Connector given;
    bool prefer_selected;
    tool::Connector program;
    bool continues;
    std::optional<std::string> notice;
  };
  // The selected program gives way to the chat's own one unless prefer_selected is set. With codex
  // selected and a claude chat attached, false yields claude with the chat continued, while true
  // yields codex with no chat and no notice. When both programs are codex the preference costs
  // nothing, so the chat is kept.
  const Case cases[] = {
      {"unattached", Resume{}, codex, false, codex, false, std::nullopt},
      {"attached to another program", chat(tool::Resume{"chat-000001"}, claude), codex, false,
       claude, true, std::nullopt},
      {"another program, the selected one preferred", chat(tool::Resume{"chat-000001"}, claude),
       codex, true, codex, false, std::nullopt},
      {"the same program, preferred", chat(tool::Fork{"chat-000001"}, codex), codex, true, codex,
       true, std::nullopt},
      {"gone", Resume{Resume::Gone{}}, pi, false, pi, false, std::string(agent::chat_gone_notice)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const agent::Continuation got = agent::from_resume(c.resume, c.given, c.prefer_selected);
    EXPECT_EQ(got.program, c.program);
    EXPECT_EQ(got.chat.has_value(), c.continues);
    // EXPECT_EQ does not stop the test, so this guard keeps a wrongly empty chat from being
    // dereferenced.
    if (got.chat) {
      EXPECT_EQ(got.chat->directory_id, "d1");
    }
    EXPECT_EQ(got.notice, c.notice);
  }
}

TEST(attached_chat, the_copy_record_and_the_codex_watch_follow_the_start) {
  const std::optional<std::string> folder = "/work/project";
  struct Case {
    std::string name;
    tool::Connector program;
    tool::Start start;
    std::optional<std::string> folder;
    std::optional<std::string> copy_session;  // none: no copy record
    std::optional<std::string> watched;       // the chat Codex copies; none: no watch
  };
  // A copy record needs a session id known at the start: Resume gives the chat's own id, ForkAs
  // the chosen one, and a plain Fork none. Codex with Fork is the one pair here that yields a
  // watch instead, naming the chat copied from. Without a folder that same pair yields neither.
  const Case cases[] = {
      {"continued by id", claude, tool::Resume{"chat-000001"}, folder, "chat-000001", std::nullopt},
      {"a copy under a chosen id", pi, tool::ForkAs{"chat-000001", "copy-000002"}, folder,
       "copy-000002", std::nullopt},
      {"Codex continues by id", codex, tool::Resume{"chat-000001"}, folder, "chat-000001",
       std::nullopt},
      {"Codex makes its own copy", codex, tool::Fork{"chat-000001"}, folder, std::nullopt,
       "chat-000001"},
      {"Claude Code copy without an id", claude, tool::Fork{"chat-000001"}, folder, std::nullopt,
       std::nullopt},
      {"no folder", codex, tool::Fork{"chat-000001"}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const agent::Continuation continuation{
        .program = c.program, .chat = agent::AttachedChat{.directory_id = "d1", .start = c.start}};
    const std::optional<lumivar::compact::CopyTab> copy =
        agent::copy_record(continuation, c.folder, true);
    // Asserting that both sides agree makes the dereference of copy_session below valid. A
    // mismatch ends the whole test, so later rows do not run.
    ASSERT_EQ(copy.has_value(), c.copy_session.has_value());
    if (copy) {
      EXPECT_EQ(*copy, (lumivar::compact::CopyTab{.directory_id = "d1",
                                                  .session_id = *c.copy_session,
                                                  .folder = *c.folder,
                                                  .is_private = true,
                                                  .agent = c.program}));
    }
    // Takes the same continuation as copy_record, so each row also shows that the two results
    // never appear together.
    const std::optional<agent::CodexCopyWatch> watch =
        agent::codex_copy_watch(continuation, c.folder);
    ASSERT_EQ(watch.has_value(), c.watched.has_value());
    if (watch) {
      EXPECT_EQ(watch->directory_id, "d1");
      EXPECT_EQ(watch->folder, *c.folder);
      EXPECT_EQ(watch->from, *c.watched);
    }
  }
  // A tab left without its program (signed out) or without a chat records nothing.
  EXPECT_FALSE(agent::copy_record(
      {.program = std::nullopt, .chat = agent::AttachedChat{"d1", tool::Resume{"chat-000001"}}},
      folder, false));
  // Here the program is set but the chat is empty, the reverse of the case above.
  EXPECT_FALSE(agent::copy_record({.program = claude}, folder, false));
}

}  // namespace

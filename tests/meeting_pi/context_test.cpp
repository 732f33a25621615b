// Keys, scope labels and exit tags of Meeting Pi sessions.
#include "meeting_pi/context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/child_process.h"

namespace {

// What Python's uuid module makes of the same digest.
std::string python_scope_uuid(const std::string& text) {
  // Takes the first 16 of the 32 digest bytes. With version=4 Python overwrites the version and
  // variant bits, so the result is not simply the digest in hex. The text travels as an argument
  // of its own and needs no quoting inside the script.
  const core::child_process::Command command{
      .program = "python3",
      .args = {"-c",
               "import hashlib, sys, uuid\n"
               "d = hashlib.sha256(sys.argv[1].encode('utf-8')).digest()[:16]\n"
               "print(uuid.UUID(bytes=d, version=4), end='')",
               text}};
  auto outcome = core::child_process::run(command);
  EXPECT_TRUE(outcome && outcome->exit.success());
  return outcome ? outcome->out : std::string();
}

TEST(meeting_pi_scope_label, matches_python_uuid_of_the_sha256_for_both_kinds) {
  const std::string owner(64, 'f');
  struct Case {
    meeting_pi::ContextKind kind;
    std::string meeting;
    std::string journal;
    std::string hashed;  // the text whose digest makes the label
    std::string prefix;
  };
  // A live meeting leaves the journal out of the hashed text but keeps the colon before it: "m-1"
  // with "j-1" ends in ":m-1:". The last case shows that a colon inside a journal id goes in
  // unescaped.
  const std::vector<Case> cases = {
      {meeting_pi::ContextKind::live_meeting, "m-1", "j-1",
       owner + ":live_meeting:m-1:", "meeting:"},
      {meeting_pi::ContextKind::general, "m-1", "j-1", owner + ":general:m-1:j-1", "general:"},
      {meeting_pi::ContextKind::general, "m.2_x", "j:9", owner + ":general:m.2_x:j:9", "general:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hashed);
    EXPECT_EQ(meeting_pi::scope_label(owner, c.kind, c.meeting, c.journal),
              c.prefix + python_scope_uuid(c.hashed));
  }
}

TEST(meeting_pi_scope_label, ignores_the_journal_of_a_live_meeting_only) {
  using meeting_pi::ContextKind;
  EXPECT_EQ(meeting_pi::scope_label("o", ContextKind::live_meeting, "m", "j1"),
            meeting_pi::scope_label("o", ContextKind::live_meeting, "m", "j2"));
  EXPECT_NE(meeting_pi::scope_label("o", ContextKind::general, "m", "j1"),
            meeting_pi::scope_label("o", ContextKind::general, "m", "j2"));
}

TEST(meeting_pi_keys, session_key_has_the_kind_and_context_key_does_not) {
  using meeting_pi::ContextKind;
  EXPECT_EQ(meeting_pi::session_key("o", ContextKind::live_meeting, "m", "j"),
            "o:live_meeting:m:j");
  EXPECT_EQ(meeting_pi::session_key("o", ContextKind::general, "m", "j"), "o:general:m:j");
  // Without the kind, a live and a general session of the same meeting and journal share one
  // context key.
  EXPECT_EQ(meeting_pi::context_key("o", "m", "j"), "o:m:j");
}

TEST(meeting_pi_exit_status_tag, keeps_letters_and_digits_joined_by_single_underscores) {
  struct Case {
    std::string text;
    std::string tag;
  };
  // A run of other characters becomes one underscore, and none is left at either end: "signal: 9
  // (SIGKILL)" gives signal_9_sigkill. Letters outside ASCII count as separators. The limit of 40
  // applies to the input, not to the tag: 40 dashes use it up before "late" is reached, and after
  // 39 letters only the B of "BCD" gets in.
  const std::vector<Case> cases = {
      {"exit status: 1", "exit_status_1"},
      {"signal: 9 (SIGKILL)", "signal_9_sigkill"},
      {"  --Running--  ", "running"},
      {"caf\u00e9 \u00e9t\u00e9", "caf_t"},
      {"!!! ??? ...", ""},
      {std::string(40, '-') + "late", ""},
      {std::string(39, 'a') + "BCD", std::string(39, 'a') + "b"},
      {"unknown (No child processes)", "unknown_no_child_processes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(meeting_pi::exit_status_tag(c.text), c.tag);
  }
}

}  // namespace

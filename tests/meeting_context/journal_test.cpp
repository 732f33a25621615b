// The journal engine: appends with de-duplication and corrections, every limit
// and its text, delta reads cut at UTF-8 boundaries, ending, the clean-ups, the
// owner checks, and the file failures injected through the world's file calls.
#include "meeting_context/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "journal_world.h"
#include "meeting_context/stray_files.h"

namespace {

using journal_test::correction;
using journal_test::final_line;
using journal_test::World;
namespace mc = meeting_context;
namespace fs = std::filesystem;

std::string file_text(const fs::path& path) { return test_support::read_file(path); }

// Permission bits of the path itself: lstat does not follow a link. A path that cannot be
// inspected gives 0, which equals none of the modes the tests expect, so a missing file fails the
// comparison. The mask also keeps the setuid, setgid and sticky bits, so 0600 means exactly that
// mode.
unsigned mode_bits(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(journal_append, the_first_append_creates_a_private_file_with_header_and_record) {
  World world;
  const auto appended = world.append("m1", "j1", {final_line("e1", "Hello")});
  ASSERT_TRUE(appended.has_value()) << appended.error();
  const fs::path path = world.file_of("m1", "j1");
  EXPECT_EQ(path.filename().string().size(), 67u);
  EXPECT_EQ(mode_bits(path), 0600u);
  EXPECT_EQ(mode_bits(world.folder()), 0700u);
  const std::string text = file_text(path);
  // Stops the test when the header is missing, because the substr below throws out_of_range on a
  // text shorter than 239 bytes.
  ASSERT_TRUE(text.starts_with(mc::live_meeting_header));
  EXPECT_TRUE(text.substr(239).starts_with("## Record 1: transcript_final\n"));
  EXPECT_EQ(appended->revision, 1u);
  EXPECT_EQ(appended->accepted, 1u);
  EXPECT_EQ(appended->dropped, 0u);
  // The record begins right behind the 239 header bytes, so start_offset points at its heading and
  // not at the start of the file.
  EXPECT_EQ(appended->start_offset, 239u);
  EXPECT_EQ(appended->end_offset, text.size());
  // Pins the key names and their order in the JSON. Renaming or moving a field changes this text
  // even when the values stay the same.
  EXPECT_EQ(core::json::write(*appended),
            R"({"revision":1,"accepted":1,"dropped":0,"startOffset":239,"endOffset":)" +
                std::to_string(text.size()) + "}");
}

TEST(journal_append, a_general_journal_starts_after_its_own_header) {
  World world;
  const auto appended =
      world.append("m1", "j1", {final_line("e1", "Hi")}, mc::ContextKind::general);
  ASSERT_TRUE(appended.has_value()) << appended.error();
  // The two headers differ in length: a general journal's first record starts at 252, a live
  // meeting's at 239. Readers must take the offset from the result, not from a fixed number.
  EXPECT_EQ(appended->start_offset, 252u);
  EXPECT_TRUE(file_text(world.file_of("m1", "j1")).starts_with(mc::general_header));
}

TEST(journal_append, the_same_ids_of_another_user_give_another_file) {
  World world;
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "a")}).has_value());
  world.db.sign_in("user-2", "key-2");
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "a")}).has_value());
  EXPECT_NE(world.file_of("m1", "j1", "user-1"), world.file_of("m1", "j1", "user-2"));
  EXPECT_TRUE(fs::exists(world.file_of("m1", "j1", "user-2")));
  // Signing in another user does not by itself remove the first user's file; clear_journals does
  // that.
  EXPECT_EQ(world.files().size(), 2u);
}

// accepted counts the events sent, duplicates included, while revision counts the records written.
// Three events with two different ids give accepted 3 and revision 2.
TEST(journal_append, duplicates_are_skipped_and_resending_writes_nothing) {
  World world;
  const auto first = world.append(
      "m1", "j1", {final_line("e1", "a"), final_line("e1", "a"), final_line("e2", "b")});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->accepted, 3u);
  EXPECT_EQ(first->revision, 2u);
  const std::string before = file_text(world.file_of("m1", "j1"));
  EXPECT_EQ(before.find("## Record 3"), std::string::npos);

  const auto again = world.append("m1", "j1", {final_line("e1", "a"), final_line("e2", "b")});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->revision, 2u);
  EXPECT_EQ(again->accepted, 2u);
  // An empty range is how the result says that nothing was written. Both offsets stand at the end
  // of the file, where the first append stopped.
  EXPECT_EQ(again->start_offset, again->end_offset);
  EXPECT_EQ(again->end_offset, first->end_offset);
  EXPECT_EQ(file_text(world.file_of("m1", "j1")), before);
}

TEST(journal_append, a_reused_id_with_other_content_fails_the_whole_request) {
  World world;
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "a", 1)}).has_value());
  const std::string before = file_text(world.file_of("m1", "j1"));
  // Three ways to clash: the same text with only the third argument changed from 1 to 2, a clash
  // behind a new valid event, and two events of one request clashing with each other. The second
  // shows that the check covers the whole request before anything is written, since "new" must not
  // reach the file.
  for (const auto& events : std::vector<std::vector<mc::JournalEvent>>{
           {final_line("e1", "a", 2)},
           {final_line("new", "x"), final_line("e1", "changed")},
           {final_line("n1", "x"), final_line("n1", "y")}}) {
    const auto appended = world.append("m1", "j1", events);
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error(), "meeting context event id was reused with different content");
  }
  EXPECT_EQ(file_text(world.file_of("m1", "j1")), before);
  const auto next = world.append("m1", "j1", {final_line("e2", "b")});
  ASSERT_TRUE(next.has_value());
  // Revision 2 shows that the refused requests used up no record numbers.
  EXPECT_EQ(next->revision, 2u);
}

TEST(journal_append, corrections_need_a_known_target) {
  World world;
  const auto same_request =
      world.append("m1", "j1", {final_line("e1", "a"), correction("c1", "e1", "A")});
  ASSERT_TRUE(same_request.has_value()) << same_request.error();
  EXPECT_EQ(same_request->revision, 2u);
  EXPECT_NE(file_text(world.file_of("m1", "j1")).find(" corrects=e1 -->"), std::string::npos);
  // A correction may itself be corrected: c2 names c1, which is a correction of e1.
  EXPECT_TRUE(world.append("m1", "j1", {correction("c2", "c1", "B")}).has_value());

  // The target has to come earlier. In the second request "later" is present, but behind the
  // correction that names it, so order within a request matters.
  for (const auto& events : std::vector<std::vector<mc::JournalEvent>>{
           {correction("c3", "nobody", "x")},
           {correction("c4", "later", "x"), final_line("later", "y")}}) {
    const auto appended = world.append("m1", "j1", events);
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error(), "meeting context correction target is unavailable");
  }
}

TEST(journal_append, validation_texts) {
  // Builds one event with only the fields a case cares about. The arguments after the content are
  // the corrected id, the attachment version and the event id, so a case that changes only the id
  // passes {} for the two before it.
  const auto event = [](mc::JournalSource source, std::optional<std::string> content,
                        std::optional<std::string> corrects = std::nullopt,
                        std::optional<std::string> version = std::nullopt, std::string id = "e1") {
    return mc::JournalEvent{
        source, std::move(id), 1, std::move(content), std::move(corrects), std::move(version)};
  };
  using S = mc::JournalSource;
  // One input for validate_append_input, which needs no World and touches no file. For the append
  // limit, the two contents are max_event_bytes and max_append_bytes - max_event_bytes + 1: 48 MiB
  // and 16 MiB plus one byte. Each is within the limit for one event, so only their sum, one byte
  // over 64 MiB, can fail.
  struct Case {
    std::string name;
    mc::JournalAppendInput input;
    std::string error;  // empty: valid
  };
  // The shared valid event list, so that in the id cases the id is the only thing that can be
  // refused. The longest valid id has 128 characters; 129 fails.
  const std::vector<mc::JournalEvent> one{event(S::usage, "x")};
  const std::vector<Case> cases = {
      {"valid", {"m", "j", {}, one}, ""},
      {"meeting id too long",
       {std::string(129, 'm'), "j", {}, one},
       "meeting context meeting id is invalid"},
      {"meeting id longest", {std::string(128, 'm'), "j", {}, one}, ""},
      {"journal id with a space", {"m", "j 1", {}, one}, "meeting context journal id is invalid"},
      {"no events", {"m", "j", {}, {}}, "meeting context requires 1 to 128 events"},
      {"129 events",
       {"m", "j", {}, std::vector<mc::JournalEvent>(129, event(S::usage, "x"))},
       "meeting context requires 1 to 128 events"},
      {"bad event id",
       {"m", "j", {}, {event(S::usage, "x", {}, {}, "a/b")}},
       "meeting context event id is invalid"},
      {"bad correction id",
       {"m", "j", {}, {event(S::usage, "x", "a:b")}},
       "meeting context correction id is invalid"},
      {"bad version",
       {"m", "j", {}, {event(S::usage, "x", {}, "")}},
       "meeting context attachment version is invalid"},
      {"correction without target",
       {"m", "j", {}, {event(S::speaker_revision, "x")}},
       "meeting context correction requires a prior event id"},
      {"reference without version",
       {"m", "j", {}, {event(S::attachment_reference, {})}},
       "meeting context attachment reference requires a version"},
      {"reference without content",
       {"m", "j", {}, {event(S::attachment_reference, {}, {}, "v")}},
       ""},
      {"empty content",
       {"m", "j", {}, {event(S::transcript_final, "")}},
       "meeting context event content is required"},
      {"correction with empty content",
       {"m", "j", {}, {event(S::transcript_correction, "", "e0")}},
       "meeting context event content is required"},
      {"one event over 48 MiB",
       {"m", "j", {}, {event(S::attachment_content, std::string(mc::max_event_bytes + 1, 'x'))}},
       "meeting context event is too large"},
      {"an append over 64 MiB",
       {"m",
        "j",
        {},
        {event(S::attachment_content, std::string(mc::max_event_bytes, 'x')),
         event(S::attachment_content,
               std::string(mc::max_append_bytes - mc::max_event_bytes + 1, 'x'), {}, {}, "e2")}},
       "meeting context append is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status valid = mc::validate_append_input(c.input);
    if (c.error.empty()) {
      EXPECT_TRUE(valid.has_value()) << valid.error();
    } else {
      ASSERT_FALSE(valid.has_value());
      EXPECT_EQ(valid.error(), c.error);
    }
  }
}

// A missing contextKind and a null one are different: leaving it out means live_meeting, null is
// an error. An optional field such as max_bytes does take null and stays empty.
TEST(journal_append, the_input_reader_defaults_the_kind_and_refuses_null) {
  const auto missing = core::json::read_text<mc::JournalAppendInput>(
      R"({"meetingId":"m","journalId":"j","events":[["usage","a",1,"x",null,null]]})");
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(missing->context_kind, mc::ContextKind::live_meeting);
  const auto null_kind = core::json::read_text<mc::JournalAppendInput>(
      R"({"meetingId":"m","journalId":"j","contextKind":null,"events":[]})");
  EXPECT_FALSE(null_kind.has_value());
  // The input also reads from an array, with the fields given by position instead of by name.
  const auto delta = core::json::read_text<mc::JournalDeltaInput>(R"(["m","j",5,null])");
  ASSERT_TRUE(delta.has_value()) << delta.error();
  EXPECT_FALSE(delta->max_bytes.has_value());
}

TEST(journal_sessions, a_17th_journal_is_refused_until_one_ends) {
  World world;
  const auto general = mc::ContextKind::general;
  // Fills all 16 places, j0 to j15, so that j16 is the 17th.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(
        world.append("m", "j" + std::to_string(i), {final_line("e", "x")}, general).has_value());
  }
  const auto refused = world.append("m", "j16", {final_line("e", "x")}, general);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "too many active meeting contexts");
  // The refusal comes before a file is made. It does not close the key either: the same j16 opens
  // once j3 has ended.
  EXPECT_FALSE(fs::exists(world.file_of("m", "j16")));
  ASSERT_TRUE(world.end("m", "j3").has_value());
  EXPECT_TRUE(world.append("m", "j16", {final_line("e", "x")}, general).has_value());
}

TEST(journal_sessions, the_kind_is_fixed_when_the_journal_opens) {
  World world;
  ASSERT_TRUE(world.append("m", "live", {final_line("e", "x")}).has_value());
  ASSERT_TRUE(world.append("m", "chat", {final_line("e", "x")}, mc::ContextKind::general));
  const auto changed = world.append("m", "live", {final_line("f", "y")}, mc::ContextKind::general);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), "meeting context kind cannot change");
  // The refused append leaves the journal open and readable under its first kind.
  EXPECT_TRUE(world.read("m", "live", 0).has_value());
  EXPECT_TRUE(world.read("m", "chat", 0).has_value());
  // A read can state the kind it expects, and a mismatch gives the same text as an append with
  // another kind.
  const auto as_general = mc::read_delta_for_kind(*world.state, {"m", "live", 0, {}}, world.scope(),
                                                  mc::ExpectedKind::general);
  ASSERT_FALSE(as_general.has_value());
  EXPECT_EQ(as_general.error(), "meeting context kind cannot change");
}

TEST(journal_sessions, an_ended_journal_stays_closed_until_the_clean_up) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}, mc::ContextKind::general));
  ASSERT_TRUE(world.end("m", "j").has_value());
  EXPECT_FALSE(fs::exists(world.file_of("m", "j")));
  // The list holds strings of its own, so the two texts outlive the temporary results they are
  // taken from.
  for (const std::string& failure :
       {world.append("m", "j", {final_line("e2", "y")}, mc::ContextKind::general).error(),
        world.read("m", "j", 0).error()}) {
    EXPECT_EQ(failure, "meeting context is closed");
  }
  // The clean-up forgets the ended keys as well as the open sessions. The key then starts a new
  // journal, so its numbering begins at 1 again.
  mc::clear_journals(*world.state);
  const auto reopened = world.append("m", "j", {final_line("e2", "y")}, mc::ContextKind::general);
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ(reopened->revision, 1u);
}

// Ending succeeds without a session and still records the key, so an append that arrives after the
// end cannot open the journal.
TEST(journal_sessions, ending_a_journal_that_never_opened_closes_its_key) {
  World world;
  ASSERT_TRUE(world.end("m", "never").has_value());
  const auto appended = world.append("m", "never", {final_line("e", "x")});
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error(), "meeting context is closed");
}

TEST(journal_sessions, the_oldest_ended_key_is_forgotten_after_4096_newer_ends) {
  World world;
  // The loop includes the limit: with 4096 remembered keys it ends k0 to k4096, which is 4097
  // keys. That pushes out exactly the oldest, so k0 opens again while k1 is still closed.
  for (std::size_t i = 0; i <= mc::max_closed_keys; ++i) {
    ASSERT_TRUE(world.end("m", "k" + std::to_string(i)).has_value());
  }
  EXPECT_TRUE(world.append("m", "k0", {final_line("e", "x")}).has_value());
  EXPECT_FALSE(world.append("m", "k1", {final_line("e", "x")}).has_value());
}

// The scope passed in must belong to the user signed in at that moment. Neither another user nor a
// signed-out state can read, append or end, and the refused end leaves the file in place.
TEST(journal_sessions, reads_and_appends_need_the_owner_signed_in) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e", "x")}).has_value());
  world.db.sign_in("user-2", "key-2");
  const auto read = world.read("m", "j", 0);  // with user-1's scope
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Unauthorized");
  world.db.sign_out();
  EXPECT_EQ(world.append("m", "j", {final_line("f", "y")}).error(), "Unauthorized");
  EXPECT_EQ(world.end("m", "j").error(), "Unauthorized");
  EXPECT_TRUE(fs::exists(world.file_of("m", "j")));
}

TEST(journal_sessions, a_user_switch_during_an_append_discards_the_journal) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
  const fs::path path = world.file_of("m", "j");
  // Works on a copy of the world's App, so the replaced write call affects only the state built
  // from it below.
  mc::App app = world.state->app();
  const auto write = app.files.write_all;
  // Shared through a pointer because the callable is copied along with the App; with a plain
  // captured flag, each copy would have its own. The exchange makes only the first write switch
  // the user, so the later retry writes normally.
  auto switched = std::make_shared<bool>(false);
  app.files.write_all = [&world, write, switched](int fd, std::string_view bytes) {
    if (!std::exchange(*switched, true)) world.db.sign_in("user-2", "key-2");
    return write(fd, bytes);
  };
  // This state has no sessions, although the world's state left a file at the same path. The
  // append therefore opens the journal anew, and the user changes during its first write. The
  // owner check after the write then has to undo the work, file included.
  mc::MeetingContextJournalState state(app);
  const std::string scope = world.scope();
  auto appended = mc::append_events(state, {"m", "j", {}, {final_line("e1", "x")}}, scope);
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error(), "Unauthorized");
  EXPECT_FALSE(fs::exists(path));
  world.db.sign_in("user-1", "key-1");
  // The key was not closed: the journal starts again.
  appended = mc::append_events(state, {"m", "j", {}, {final_line("e1", "x")}}, scope);
  ASSERT_TRUE(appended.has_value()) << appended.error();
  EXPECT_EQ(appended->revision, 1u);
}

// After an exception the sessions may no longer match the files, so reads and ends are refused
// from then on instead of answering from them. The text "meeting context unavailable" is not the
// "meeting context is unavailable" that a read without a session gets.
TEST(journal_sessions, an_exception_under_the_lock_makes_the_state_unavailable) {
  World world;
  mc::App app = world.state->app();
  app.files.write_all = [](int, std::string_view) -> bool { throw std::runtime_error("boom"); };
  mc::MeetingContextJournalState state(app);
  EXPECT_THROW(
      (void)mc::append_events(state, {"m", "j", {}, {final_line("e", "x")}}, world.scope()),
      std::runtime_error);
  const auto after =
      mc::read_delta_for_kind(state, {"m", "j", 0, {}}, world.scope(), mc::ExpectedKind::any);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "meeting context unavailable");
  EXPECT_EQ(mc::end_journal(state, world.scope(), "m", "j", {}).error(),
            "meeting context unavailable");
}

TEST(journal_append, a_journal_may_grow_to_exactly_160_mib) {
  World world;
  // The length one record of e1 takes.
  const auto probe = world.append("m", "probe", {final_line("e1", "x")});
  ASSERT_TRUE(probe.has_value());
  const std::uint64_t record = probe->end_offset - probe->start_offset;
  for (const std::uint64_t over : {std::uint64_t{0}, std::uint64_t{1}}) {
    SCOPED_TRACE(over);
    const std::string journal = "j" + std::to_string(over);
    ASSERT_TRUE(world.append("m", journal, {final_line("e0", "y")}).has_value());
    {
      // Stands for a journal that grew to just below the limit.
      auto guard = world.state->lock();
      ASSERT_TRUE(guard.has_value());
      const std::string key = mc::journal_key(world.scope(), "m", journal);
      // Only the session's count moves; the file stays small. With over at 0 the record ends at
      // max_journal_bytes - record + record, exactly the limit, and with over at 1 it ends one
      // byte past it.
      guard->writer().sessions.at(key).end_offset = mc::max_journal_bytes - record + over;
    }
    const auto appended = world.append("m", journal, {final_line("e1", "x")});
    if (over == 0) {
      ASSERT_TRUE(appended.has_value()) << appended.error();
      EXPECT_EQ(appended->end_offset, mc::max_journal_bytes);
    } else {
      ASSERT_FALSE(appended.has_value());
      EXPECT_EQ(appended.error(), "meeting context exceeds the per-meeting size limit");
    }
  }
}

TEST(journal_failures, a_failed_write_cuts_the_file_back) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
  const std::string before = file_text(world.file_of("m", "j"));
  // With after at 0 the next write fails. The failure is used up by that, so the append that
  // follows goes through without a reset.
  world.write_failure.after = 0;
  const auto failed = world.append("m", "j", {final_line("e2", "y")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "could not append meeting context");
  // Part of a record could be left behind by a failed write, so the file is cut back to its old
  // length. The next record then starts at that length and takes the number the failed one would
  // have had.
  EXPECT_EQ(file_text(world.file_of("m", "j")), before);
  const auto next = world.append("m", "j", {final_line("e2", "y")});
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(next->revision, 2u);
  EXPECT_EQ(next->start_offset, before.size());
}

TEST(journal_failures, a_failed_repair_drops_the_journal_and_its_file) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
  world.write_failure.after = 0;
  // Now cutting the file back fails too, so what the file holds can no longer be relied on and the
  // journal is given up. The caller gets the same text as after a successful repair; only the next
  // read shows the difference.
  world.truncate_failure.after = 0;
  const auto failed = world.append("m", "j", {final_line("e2", "y")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "could not append meeting context");
  EXPECT_FALSE(fs::exists(world.file_of("m", "j")));
  EXPECT_EQ(world.read("m", "j", 0).error(), "meeting context is unavailable");
  const auto restarted = world.append("m", "j", {final_line("e2", "y")});
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  // The drop does not close the key. A new append starts over at revision 1, and the events before
  // the failure are gone.
  EXPECT_EQ(restarted->revision, 1u);
}

TEST(journal_failures, opening_failures_leave_no_file_and_no_session) {
  struct Case {
    std::string name;
    // Points at the member of World that injects the failure, so one loop can set a different file
    // call to fail in each fresh World.
    journal_test::Failure World::*failure;
    std::string error;
  };
  const Case cases[] = {
      {"chmod", &World::chmod_failure, "could not protect meeting context file"},
      {"header write", &World::write_failure, "could not initialize meeting context"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    (world.*c.failure).after = 0;
    const auto failed = world.append("m", "j", {final_line("e1", "x")});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_TRUE(world.files().empty());
    EXPECT_EQ(world.read("m", "j", 0).error(), "meeting context is unavailable");
    // A failed opening neither closes the key nor takes it, so the same append works once the
    // failure is used up.
    EXPECT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
  }
}

TEST(journal_failures, a_leftover_file_without_a_session_is_replaced) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
  // Events of the old file are not taken over. Without a session there is nothing to check
  // duplicates against, so the file is written anew from its header.
  world.restart();  // the file stays, the session is gone
  const auto appended = world.append("m", "j", {final_line("e9", "fresh")});
  ASSERT_TRUE(appended.has_value()) << appended.error();
  EXPECT_EQ(appended->revision, 1u);
  const std::string text = file_text(world.file_of("m", "j"));
  EXPECT_TRUE(text.starts_with(mc::live_meeting_header));
  // The space after the id keeps a longer id that starts with e1 from matching.
  EXPECT_EQ(text.find("id=e1 "), std::string::npos);
}

// Sets both times on the path itself, not on a link's target. ASSERT leaves only this helper, so a
// failure marks the test as failed but the caller runs on.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(journal_folder, stray_files_go_after_a_day_and_links_at_once) {
  World world;
  ASSERT_TRUE(world.append("m", "open", {final_line("e", "x")}).has_value());
  // Ages are set against the world's clock, the one the tests can reach through its database.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               world.db.clock().wall_now().time_since_epoch())
                               .count();
  const fs::path folder = world.folder();
  test_support::write_file(folder / "old.md", "o");
  // The limit is strict: 86401 seconds is more than a day and goes, exactly 86400 stays. A time in
  // the future is not old either.
  set_mtime(folder / "old.md", now - 86'401);
  test_support::write_file(folder / "one-day.md", "d");
  set_mtime(folder / "one-day.md", now - 86'400);
  test_support::write_file(folder / "future.md", "f");
  set_mtime(folder / "future.md", now + 1000);
  fs::create_directory(folder / "sub");
  set_mtime(folder / "sub", now - 200'000);
  // Links go whatever their age, and only the link is removed: its target one-day.md must still be
  // there afterwards.
  fs::create_symlink(folder / "one-day.md", folder / "link");
  // Older than the limit by far, but the journal has an open session, which protects its file from
  // the clean-up.
  set_mtime(world.file_of("m", "open"), now - 200'000);

  // Appending is what triggers the clean-up; nothing here calls it directly.
  ASSERT_TRUE(world.append("m", "other", {final_line("e", "x")}).has_value());
  EXPECT_FALSE(fs::exists(folder / "old.md"));
  EXPECT_FALSE(fs::is_symlink(folder / "link"));
  EXPECT_TRUE(fs::exists(folder / "one-day.md"));
  EXPECT_TRUE(fs::exists(folder / "future.md"));
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
  EXPECT_TRUE(fs::exists(world.file_of("m", "open")));
}

TEST(journal_folder, size_counts_regular_files_only) {
  test_support::TempDir dir("bv-journal-size");
  test_support::write_file(dir.file("a"), "12345");
  test_support::write_file(dir.file("b.txt"), "123");
  fs::create_directory(dir.file("sub"));
  test_support::write_file(dir.file("sub") / "inner", "1234567890");
  fs::create_symlink(dir.file("a"), dir.file("link"));
  const auto size = mc::directory_bytes(dir.path());
  ASSERT_TRUE(size.has_value());
  // 5 bytes in a and 3 in b.txt. The 10 bytes inside the subfolder and the link to a add nothing.
  EXPECT_EQ(*size, 8u);
  EXPECT_EQ(mc::directory_bytes(dir.file("missing")).error(), "could not inspect meeting context");
  // Removing a file that is already gone counts as success, so callers need not check for it
  // first.
  EXPECT_TRUE(mc::remove_journal_file(dir.file("missing")).has_value());
}

// A sparse file stands for the other journals: it counts with its length and
// takes no disk space.
void fill_folder(const fs::path& folder, std::uint64_t bytes) {
  test_support::write_file(folder / "others.md", "");
  // Growing the empty file this way sets its length without writing the bytes.
  fs::resize_file(folder / "others.md", bytes);
}

TEST(journal_folder, the_folder_total_is_limited_to_512_mib) {
  {
    SCOPED_TRACE("a header that fits exactly opens, its first record does not");
    World world;
    // Creates the folder, which no append has done yet; fill_folder needs it to exist.
    ASSERT_TRUE(mc::journal_directory(world.state->app()).has_value());
    // Others plus header come to exactly the limit, so the journal opens, but its first record has
    // no room. The append fails, yet the session stays open with a file that holds just the
    // header, as the read shows.
    fill_folder(world.folder(), mc::max_folder_bytes - mc::live_meeting_header.size());
    const auto appended = world.append("m", "j", {final_line("e1", "x")});
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error(), "meeting context storage is full");
    const auto read = world.read("m", "j", 0);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->text, mc::live_meeting_header);
  }
  {
    SCOPED_TRACE("one byte more and the journal does not open");
    World world;
    ASSERT_TRUE(mc::journal_directory(world.state->app()).has_value());
    fill_folder(world.folder(), mc::max_folder_bytes - mc::live_meeting_header.size() + 1);
    EXPECT_EQ(world.append("m", "j", {final_line("e1", "x")}).error(),
              "meeting context storage is full");
    EXPECT_FALSE(fs::exists(world.file_of("m", "j")));
  }
  {
    SCOPED_TRACE("a full folder refuses even a re-send that writes nothing");
    World world;
    ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
    fill_folder(world.folder(), mc::max_folder_bytes);
    // The space check comes before the duplicates are sorted out, so e1 is refused although it
    // would add no bytes.
    EXPECT_EQ(world.append("m", "j", {final_line("e1", "x")}).error(),
              "meeting context storage is full");
  }
  // The next record's length, from a journal of its own.
  std::uint64_t record = 0;
  {
    World world;
    ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
    const auto second = world.append("m", "j", {final_line("e2", "y")});
    ASSERT_TRUE(second.has_value()) << second.error();
    record = second->end_offset - second->start_offset;
  }
  for (const std::uint64_t over : {0u, 1u}) {
    SCOPED_TRACE(over == 0 ? "an open journal may fill the folder exactly"
                           : "one byte more is refused: its own file counts");
    World world;
    ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
    const std::uint64_t own = fs::file_size(world.file_of("m", "j"));
    // Others, the journal's own file and the new record add up to max_folder_bytes + over. With
    // over at 0 the folder is exactly full and the append passes; with 1 it is refused.
    fill_folder(world.folder(), mc::max_folder_bytes - own - record + over);
    const auto appended = world.append("m", "j", {final_line("e2", "y")});
    EXPECT_EQ(appended.has_value(), over == 0);
  }
  {
    SCOPED_TRACE("a file put under an open journal's name counts, not the journal's own");
    World world;
    ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
    const fs::path path = world.file_of("m", "j");
    fs::remove(path);
    test_support::write_file(path, "");
    // The session still counts only its few bytes, so the refusal shows that the total is taken
    // from what the folder really holds under that name.
    fs::resize_file(path, mc::max_folder_bytes);
    const auto appended = world.append("m", "j", {final_line("e2", "y")});
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error(), "meeting context storage is full");
  }
  {
    SCOPED_TRACE("a stray file a day old is cleared before the folder is measured");
    World world;
    ASSERT_TRUE(world.append("m", "j", {final_line("e1", "x")}).has_value());
    fill_folder(world.folder(), mc::max_folder_bytes);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 world.db.clock().wall_now().time_since_epoch())
                                 .count();
    // One second past a day, so the clean-up removes the file first and the full folder has room
    // again. In the other order this append would fail.
    set_mtime(world.folder() / "others.md", now - 86'401);
    const auto appended = world.append("m", "j", {final_line("e2", "y")});
    ASSERT_TRUE(appended.has_value()) << appended.error();
    EXPECT_FALSE(fs::exists(world.folder() / "others.md"));
  }
}

TEST(journal_folder, sign_out_clears_sessions_files_and_links) {
  World world;
  ASSERT_TRUE(world.append("m", "a", {final_line("e", "x")}).has_value());
  ASSERT_TRUE(world.append("m", "b", {final_line("e", "x")}, mc::ContextKind::general));
  fs::create_directory(world.folder() / "sub");
  fs::create_symlink("/nonexistent", world.folder() / "dangling");
  mc::clear_journals(*world.state);
  // Files and links go, even a link whose target does not exist, while a subfolder is left alone.
  EXPECT_EQ(world.files(), std::vector<std::string>{"sub"});
  // Cleared is not ended: the read finds no session, where an ended journal would answer that it
  // is closed.
  EXPECT_EQ(world.read("m", "a", 0).error(), "meeting context is unavailable");
  world.db.sign_in("user-2", "key-2");
  const auto next = world.append("m", "a", {final_line("e", "x")});
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_TRUE(fs::exists(world.file_of("m", "a", "user-2")));
}

TEST(journal_delta, reads_cut_at_character_boundaries) {
  World world;
  // "é" is 2 bytes, "€" 3, "𝄞" 4.
  const auto appended =
      world.append("m", "j", {final_line("e", "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E")});
  ASSERT_TRUE(appended.has_value());
  const std::string text = file_text(world.file_of("m", "j"));
  // Offsets from body: a at 0, the 2-byte character at 1, the 3-byte one at 3, the 4-byte one at
  // 6. A limit of 6 from body + 3 covers the 3-byte character and 3 of the next 4 bytes, so the
  // read gives back just the first.
  const std::uint64_t body = text.find("a\xC3\xA9");
  ASSERT_NE(body, std::string::npos);
  struct Case {
    std::string name;
    std::uint64_t from;
    std::optional<std::uint64_t> max;
    std::string text;  // or the error when `fails`
    bool fails = false;
  };
  const std::vector<Case> cases = {
      {"limit inside a 2-byte character", body, 2, "a"},
      {"limit after it", body, 3, "a\xC3\xA9"},
      {"1 byte at a 3-byte character", body + 3, 1, ""},
      {"0 counts as 1", body, 0, "a"},
      {"limit inside a 4-byte character", body + 3, 6, "\xE2\x82\xAC"},
      {"from inside a character", body + 2, 8, "meeting context offset is not a UTF-8 boundary",
       true},
      {"from the end", text.size(), std::nullopt, ""},
      {"beyond the end", text.size() + 1, std::nullopt, "meeting context offset is out of range",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = world.read("m", "j", c.from, c.max);
    if (c.fails) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.text);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->text, c.text);
    // A limit too small for the next character gives an empty text and the same offset, without an
    // error. A caller that repeats the read with that limit makes no progress; it has to check eof
    // and ask for more bytes.
    EXPECT_EQ(read->next_offset, c.from + c.text.size());
    EXPECT_EQ(read->end_offset, text.size());
    EXPECT_EQ(read->eof, read->next_offset == text.size());
    EXPECT_EQ(read->revision, 1u);
  }
  const auto whole = world.read("m", "j", 0);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->text, text);
  EXPECT_TRUE(whole->eof);
  EXPECT_EQ(core::json::write(*world.read("m", "j", text.size())),
            R"({"revision":1,"text":"","nextOffset":)" + std::to_string(text.size()) +
                R"(,"endOffset":)" + std::to_string(text.size()) + R"(,"eof":true})");
}

// A journal cut short behind the session's back (another program, a full
// disk's repair) holds fewer bytes than the session wrote: a read reaching past
// the cut fails instead of answering bytes the file does not hold, and a read
// that ends before the cut is still served.
TEST(journal_delta, a_file_cut_short_behind_the_session_fails_the_reads_past_the_cut) {
  World world;
  ASSERT_TRUE(world.append("m", "j", {final_line("e", std::string(1000, 'x'))}).has_value());
  const std::string text = file_text(world.file_of("m", "j"));
  // The session still believes in the full length, so offsets up to text.size() pass the range
  // check and the shortage only shows when the file is read.
  const std::uint64_t cut = text.size() - 100;
  std::error_code failed;
  fs::resize_file(world.file_of("m", "j"), cut, failed);
  ASSERT_FALSE(failed) << failed.message();
  struct Case {
    const char* name;
    std::uint64_t from;
    std::optional<std::uint64_t> max;
    bool served;
  };
  // A read fetches up to 4 bytes beyond its limit. With a limit of cut - 4 it therefore reaches
  // exactly the end of the shortened file and is still served.
  for (const Case& c : {Case{"from the start past the cut", 0, std::nullopt, false},
                        Case{"from past the cut", cut + 10, std::nullopt, false},
                        Case{"ending at the cut, with the 4 bytes read beyond", 0, cut - 4, true},
                        Case{"ending before the cut", 0, 100, true}}) {
    SCOPED_TRACE(c.name);
    const auto read = world.read("m", "j", c.from, c.max);
    if (!c.served) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "could not read meeting context");
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    // Both served cases set max, so reading its value here is allowed.
    EXPECT_EQ(read->text, text.substr(c.from, *c.max));
  }
}

TEST(journal_delta, the_byte_limit_defaults_and_clamps) {
  World world;
  std::vector<mc::JournalEvent> events;
  // 7 contents of 100,000 bytes make more than 700,000, above the largest read of 524,288, so no
  // case reaches the end and eof stays false. They are single-byte characters, so no limit is
  // shortened to a character boundary.
  for (int i = 0; i < 7; ++i) {
    events.push_back(final_line("e" + std::to_string(i), std::string(100'000, 'x')));
  }
  ASSERT_TRUE(world.append("m", "j", events).has_value());
  struct Case {
    std::optional<std::uint64_t> max;
    std::size_t expected;
  };
  // No limit means 131,072 bytes. Anything above 524,288 is brought down to it, and the largest
  // 64-bit value shows that adding to the offset does not overflow. Smaller limits are used as
  // given.
  for (const Case& c : {Case{std::nullopt, 131'072}, Case{524'289, 524'288},
                        Case{UINT64_MAX, 524'288}, Case{1000, 1000}}) {
    const auto read = world.read("m", "j", 0, c.max);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->text.size(), c.expected);
    EXPECT_FALSE(read->eof);
  }
}

TEST(journal_delta, the_owner_look_up_and_the_hosts_read) {
  World world;
  ASSERT_TRUE(world.append("m", "chat", {final_line("e", "x")}, mc::ContextKind::general));
  // The look-up needs only the two ids and answers with the scope and kind the journal was opened
  // with. A malformed id gets its own text rather than the one for an unknown journal.
  const auto owner = mc::meeting_context_owner(*world.state, "m", "chat");
  ASSERT_TRUE(owner.has_value()) << owner.error();
  EXPECT_EQ(owner->owner_scope, world.scope());
  EXPECT_EQ(owner->kind, mc::ContextKind::general);
  EXPECT_EQ(mc::meeting_context_owner(*world.state, "m", "none").error(),
            "meeting context is unavailable");
  EXPECT_EQ(mc::meeting_context_owner(*world.state, "m", "a:b").error(),
            "meeting context journal id is invalid");
  // Takes no scope from the caller: it serves the user signed in. Offset 252 is the first record
  // of a general journal, and 10 bytes are exactly "## Record " with its space.
  const auto read = mc::read_meeting_context_delta_for_current_owner(*world.state, "m", "chat", 252,
                                                                     10, mc::ExpectedKind::general);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->text, "## Record ");
  EXPECT_EQ(mc::read_meeting_context_delta_for_current_owner(*world.state, "m", "chat", 0, {},
                                                             mc::ExpectedKind::live_meeting)
                .error(),
            "meeting context kind cannot change");
}

}  // namespace

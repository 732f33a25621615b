// The spool commands' bodies against a fake host and scripted panels: what each
// answers (paths as text, null for a cancel or a missing file), what the panels
// are asked, and the texts of a worker that does not finish.
#include "db/user_db/spool/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/env.h"
#include "core/runtime.h"
#include "db/user_db/spool/spool.h"
#include "db/user_db/user_db_fixture.h"
#include "platform/desktop/dialog.h"
#include "support/fake_dialogs.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace commands = db::user_db::spool_commands;
namespace spool = db::user_db::spool;
namespace dialog = platform::desktop::dialog;
using nlohmann::json;
using user_db_test::mode_of;

// The length is known at compile time, but a string_view can't be joined to a string with +, hence
// the std::string(replacement) conversions below.
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Runs the commands on a real runtime with one thread, against a fake host and scripted panels.
// Members are destroyed in reverse order, so the runtime, declared last, goes before the spool,
// panels and host that its tasks use.
class spool_commands : public ::testing::Test {
 protected:
  void SetUp() override { runtime_.start(); }

  commands::Deps deps() { return deps_for(host()); }
  // Takes the host as a parameter so that a test can replace just that part. The spool is borrowed
  // from the fixture and the panels are shared with it. The fixed clock text keeps the exported
  // transcript independent of the time zone.
  commands::Deps deps_for(std::shared_ptr<const db::user_db::host::Host> host) {
    commands::Deps d;
    d.host = std::move(host);
    d.spool = &spool_;
    d.dialogs = panels_;
    d.clock_text = [](std::int64_t) { return std::optional<std::string>("14:05"); };
    return d;
  }
  // Uses the aliasing constructor with an empty owner: the pointer refers to the fake's host but
  // never deletes it. It is valid only as long as the fixture lives.
  std::shared_ptr<const db::user_db::host::Host> host() {
    return {std::shared_ptr<const db::user_db::host::Host>(), &fake_.host()};
  }
  // A host whose sign-in check throws: the worker does not finish.
  std::shared_ptr<const db::user_db::host::Host> throwing_host() {
    // Works on a copy, so the fake's own host keeps its normal sign-in check.
    auto h = std::make_shared<db::user_db::host::Host>(fake_.host());
    h->signed_in_uid = []() -> Result<std::string> { throw std::runtime_error("sign-in broke"); };
    return h;
  }
  // Starts the task on the runtime and blocks the test thread until its result is there.
  template <class T>
  auto run(boost::asio::awaitable<T> task) {
    return runtime_.spawn(std::move(task)).wait();
  }

  // spool_status's answer (the task itself always finishes).
  std::optional<std::string> status(commands::Deps d, std::string id) {
    // The outer result says whether the task finished, the inner optional whether a file was
    // found. After a recorded failure both collapse into nullopt, so a caller comparing with
    // nullopt still fails through the check here.
    auto answer = run(commands::spool_status_with(std::move(d), std::move(id)));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(std::nullopt);
  }

  fs::path spool_dir(std::string_view uid) const { return fake_.profiles() / uid / "spool"; }
  // The entry has two spaces after the voice mark; the export test relies on them to show that the
  // spacing is normalised.
  static json meeting(std::string_view id) {
    return {{"conversationId", id},
            {"title", "Weekly"},
            {"entries", {{{"text", "[R2]  Let's start"}, {"timestamp", 1000}}}}};
  }
  // Saves through the real command, so tests of status and export read a file in the format that
  // the command writes.
  void save(std::string_view id) {
    auto saved = run(commands::spool_save_conversation_with(deps(), meeting(id), "autosave"));
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }

  user_db_test::FakeHost fake_;
  std::optional<std::string> last_uid_;
  // The callback reads last_uid_ each time it is called, so a test can change the last user after
  // the spool has been built.
  spool::Spool spool_{spool::Options{.last_session_uid = [this] { return last_uid_; }}};
  std::shared_ptr<dialog::FakeDialogs> panels_ = std::make_shared<dialog::FakeDialogs>();
  test_support::TempDir out_{"bv-export"};
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
};

TEST_F(spool_commands, save_writes_a_private_file_atomically_and_answers_its_path) {
  fake_.sign_in("u1", "key");
  auto saved = run(commands::spool_save_conversation_with(deps(), meeting("m1"), "autosave"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const fs::path file = spool_dir("u1") / "m1.json";
  EXPECT_EQ(*saved, file.string());
  // Folder and file are open to their owner alone: 0700 for the folder, 0600 for the file.
  EXPECT_EQ(mode_of(spool_dir("u1")), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // No temporary file may remain beside the finished one after a successful save.
  EXPECT_FALSE(fs::exists(spool_dir("u1") / "m1.json.tmp"));
  // The entries are stored as they were given, with the reason and a format version added around
  // them.
  const json written = json::parse(test_support::read_file(file));
  EXPECT_EQ(written["reason"], "autosave");
  EXPECT_EQ(written["version"], 1);
  EXPECT_EQ(written["entries"], meeting("m1")["entries"]);
}

TEST_F(spool_commands, save_refusals_answer_the_spool_texts) {
  struct Case {
    std::string name;
    json conversation;
    bool signed_in;
    std::string text;
  };
  // An array or null has no conversation id to read, so it gets the same answer as a malformed id.
  // In the last case there is neither a signed-in user nor a last user to fall back on.
  const Case cases[] = {
      {"array", json::array({meeting("m1")}), true, "invalid conversation id"},
      {"null", json(), true, "invalid conversation id"},
      {"dot in id", meeting("m.1"), true, "invalid conversation id"},
      {"nobody to spool under", meeting("m1"), false, "no user id to spool under"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signed_in) {
      fake_.sign_in("u1", "key");
    } else {
      fake_.sign_out();
    }
    auto saved = run(commands::spool_save_conversation_with(deps(), c.conversation, "r"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.text);
  }
  // The refusals come before any folder is created, so even the signed-in cases leave nothing on
  // disk.
  EXPECT_FALSE(fs::exists(spool_dir("u1")));
}

TEST_F(spool_commands, paths_that_are_not_utf8_are_answered_with_replacement_characters) {
  // The byte 0xFF never occurs in UTF-8, but Linux file names may contain it. The environment is
  // declared before the host that points to it, so it lives longer.
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", (out_.path() / "caf\xff").string()},
                         {"HOME", (out_.path() / "home").string()}};
  auto h = std::make_shared<db::user_db::host::Host>(fake_.host());
  h->env = &env;
  fake_.sign_in("u1", "key");
  // The answer is text for display: with the bad byte replaced, it no longer spells the real
  // folder name.
  const std::string expected_dir = (out_.path() / "caf").string() + std::string(replacement) +
                                   "/io.brisvale.brisvale/profiles/u1/spool/m1.json";

  auto saved = run(commands::spool_save_conversation_with(deps_for(h), meeting("m1"), "r"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, expected_dir);
  // Finding the file again shows that the lookup uses the original path bytes, not the replaced
  // text.
  EXPECT_EQ(status(deps_for(h), "m1"), expected_dir);

  panels_->push(out_.path() / "x\xfe-transcript.md");
  auto exported = run(commands::spool_export_transcript_with(deps_for(h), "m1"));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(*exported, (out_.path() / "x").string() + std::string(replacement) + "-transcript.md");
}

TEST_F(spool_commands, status_answers_the_path_of_an_existing_regular_file_only) {
  fake_.sign_in("u1", "key");
  save("m1");
  // A folder with a matching name checks that existence alone is not enough.
  fs::create_directories(spool_dir("u1") / "folder.json");
  struct Case {
    std::string id;
    std::optional<std::string> answer;
  };
  // An invalid id gives the same empty answer as a missing file, since this command reports no
  // refusal. The length of 129 is one over the limit.
  const Case cases[] = {
      {"m1", (spool_dir("u1") / "m1.json").string()},
      {"m2", std::nullopt},                   // no file
      {"folder", std::nullopt},               // a folder in its place
      {"../u1/spool/m1", std::nullopt},       // invalid id
      {"", std::nullopt},                     // invalid id
      {std::string(129, 'a'), std::nullopt},  // invalid id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(status(deps(), c.id), c.answer);
  }

  // After sign-out, the user of the database opened last still owns the spool.
  fake_.sign_out();
  // With nobody signed in and no last user, the file exists but has no known owner, so nothing is
  // found until last_uid_ is set.
  EXPECT_EQ(status(deps(), "m1"), std::nullopt);
  last_uid_ = "u1";
  EXPECT_EQ(status(deps(), "m1"), cases[0].answer);
}

// An exception inside the work must come back as an error that names the command and carries the
// exception's text, instead of escaping through the runtime.
TEST_F(spool_commands, a_worker_that_does_not_finish) {
  const auto broken = throwing_host();
  auto saved = run(commands::spool_save_conversation_with(deps_for(broken), meeting("m1"), "r"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "spool_save_conversation join error: task failed: sign-in broke");
  // spool_status has no error: it finds nothing.
  EXPECT_EQ(status(deps_for(broken), "m1"), std::nullopt);

  auto exported = run(commands::spool_export_transcript_with(deps_for(broken), "m1"));
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error(), "spool_export_transcript join error: task failed: sign-in broke");

  // The exception now comes from the panel, so the ordinary host is enough here.
  panels_->push(dialog::FakeDialogs::Throw{"panel broke"});
  auto picked = run(commands::pick_transcript_file_with(deps()));
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error(), "pick_transcript_file join error: task failed: panel broke");
}

TEST_F(spool_commands, export_asks_the_save_panel_and_writes_the_transcript_there) {
  fake_.sign_in("u1", "key");
  save("m1");
  const fs::path chosen = out_.path() / "m1-transcript.md";
  // The panel's reply has to be queued before the command runs, because the command asks for it
  // while the test waits.
  panels_->push(chosen);
  auto exported = run(commands::spool_export_transcript_with(deps(), "m1"));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(*exported, chosen.string());
  // The entry "[R2]  Let's start" becomes "[R2 14:05] Let's start": the clock text moves inside
  // the brackets and the two spaces shrink to one.
  EXPECT_EQ(test_support::read_file(chosen),
            "# Live meeting transcript\n\n"
            "> Recovered from the Brisvale transcript spool. Oldest first.\n\n"
            "[R2 14:05] Let's start\n\n");
  // The spool file stays.
  EXPECT_TRUE(fs::exists(spool_dir("u1") / "m1.json"));

  const auto requests = panels_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The suggested name is the meeting id followed by "-transcript.md", the same ending that the
  // pick command demands, so an exported file can be picked again under its default name.
  const dialog::SaveOptions expected{.title = std::nullopt,
                                     .default_name = "m1-transcript.md",
                                     .default_folder = std::nullopt,
                                     .filters = {{"Markdown", {"md"}}}};
  // std::get throws if the recorded request was for an open panel, so this checks the kind of
  // panel as well as its options.
  EXPECT_EQ(std::get<dialog::SaveOptions>(requests[0]), expected);
}

TEST_F(spool_commands, export_cancel_and_failures) {
  fake_.sign_in("u1", "key");
  save("m1");
  fs::create_directories(spool_dir("u1"));
  // The JSON stops inside the entries array, so the file can be read but not parsed.
  test_support::write_file(spool_dir("u1") / "broken.json", "{\"entries\": [");

  // Cancelled: null, and nothing is written.
  panels_->push(dialog::FakeDialogs::Cancel{});
  auto cancelled = run(commands::spool_export_transcript_with(deps(), "m1"));
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ(*cancelled, std::nullopt);
  EXPECT_TRUE(fs::is_empty(out_.path()));

  // Cases without a panel reply must fail before the user is asked for a place to save. The others
  // fail in the panel itself or while writing to a folder that does not exist.
  struct Case {
    std::string id;
    std::optional<dialog::FakeDialogs::Scripted> panel;  // none: never asked
    std::string text_prefix;
  };
  const Case cases[] = {
      {"m.1", std::nullopt, "invalid conversation id"},
      {"m2", std::nullopt, "read spool failed: No such file or directory"},
      {"broken", std::nullopt, "parse spool failed: "},
      {"m1", dialog::FakeDialogs::Fail{std::string(dialog::not_local_text)},
       std::string(dialog::not_local_text)},
      {"m1", out_.path() / "missing-folder" / "m1-transcript.md",
       "write transcript failed: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.text_prefix);
    // Requests add up across the cases, so each one compares with the count taken before its own
    // call.
    const std::size_t asked = panels_->requests().size();
    if (c.panel) panels_->push(*c.panel);
    auto exported = run(commands::spool_export_transcript_with(deps(), c.id));
    ASSERT_FALSE(exported.has_value());
    // Only the start is compared, because the parse error goes on with details of its own.
    EXPECT_TRUE(exported.error().starts_with(c.text_prefix)) << exported.error();
    EXPECT_EQ(panels_->requests().size(), asked + (c.panel ? 1 : 0));
  }

  // No last user is set in this test, so signing out leaves no spool to read from, although m1 is
  // still on disk.
  fake_.sign_out();
  auto nobody = run(commands::spool_export_transcript_with(deps(), "m1"));
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error(), "no user id to spool under");
}

TEST_F(spool_commands, pick_answers_the_name_and_text_of_the_chosen_transcript) {
  // The upper-case name shows that the required ending is matched without regard to case.
  const fs::path file = out_.path() / "MEETING-TRANSCRIPT.MD";
  const std::string content = "# Live meeting transcript\n\nbad \xff byte\n";
  test_support::write_file(file, content);
  panels_->push(file);
  // Nobody is signed in: picking works without a user, and the last user serves only the log line.
  last_uid_ = "u1";
  auto picked = run(commands::pick_transcript_file_with(deps()));
  ASSERT_TRUE(picked.has_value()) << picked.error();
  ASSERT_TRUE(picked->has_value());
  EXPECT_EQ((*picked)->name, "MEETING-TRANSCRIPT.MD");
  // The bad byte is replaced rather than making the whole file unreadable.
  EXPECT_EQ((*picked)->markdown,
            "# Live meeting transcript\n\nbad " + std::string(replacement) + " byte\n");

  const auto requests = panels_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const dialog::OpenOptions expected{.filters = {{"Brisvale transcript", {"md"}}}};
  EXPECT_EQ(std::get<dialog::OpenOptions>(requests[0]), expected);
  // Logged with its size and the short hash of the user opened last, never the text.
  const std::string log = fake_.log_text();
  EXPECT_NE(log.find("event=recover_file_picked class=info uid=" +
                     db::user_db::plog::short_hash("u1") + " "),
            std::string::npos)
      << log;
  // The size counts the bytes of the file, not of the answer: 38 here, while the returned text has
  // 40, because the one bad byte became three.
  EXPECT_NE(log.find(" bytes=" + std::to_string(content.size()) + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("bad"), std::string::npos) << log;
}

TEST_F(spool_commands, pick_cancel_and_refusals) {
  const fs::path large = out_.path() / "large-transcript.md";
  // One byte over the limit is refused, and a file of exactly the limit is accepted in full, so
  // the bound is inclusive.
  test_support::write_file(large, std::string(spool::max_picked_transcript_bytes + 1, 'a'));
  const fs::path exact = out_.path() / "exact-transcript.md";
  test_support::write_file(exact, std::string(spool::max_picked_transcript_bytes, 'a'));

  panels_->push(dialog::FakeDialogs::Cancel{});
  auto cancelled = run(commands::pick_transcript_file_with(deps()));
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ(*cancelled, std::nullopt);

  panels_->push(exact);
  auto accepted = run(commands::pick_transcript_file_with(deps()));
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->markdown.size(), spool::max_picked_transcript_bytes);

  struct Case {
    dialog::FakeDialogs::Scripted panel;
    std::string text;
  };
  // The two files with wrong names are never created, yet the answer is about the name, so the
  // name is checked before the file is opened. "gone-transcript.md" passes that check and then
  // fails on reading.
  const Case cases[] = {
      {large, "That transcript file is too large to recover"},
      {out_.path() / "gone-transcript.md", "read transcript failed: No such file or directory"},
      {out_.path() / "notes.md", "Pick a file named <meeting id>-transcript.md"},
      {out_.path() / "x-transcript.md.txt", "Pick a file named <meeting id>-transcript.md"},
      {dialog::FakeDialogs::Fail{std::string(dialog::not_local_text)},
       std::string(dialog::not_local_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    panels_->push(c.panel);
    auto picked = run(commands::pick_transcript_file_with(deps()));
    ASSERT_FALSE(picked.has_value());
    EXPECT_EQ(picked.error(), c.text);
  }
}

// Without a panel provider both commands answer with the no-display text, even though the user is
// signed in and the transcript to export exists.
TEST_F(spool_commands, panels_without_a_desktop) {
  fake_.sign_in("u1", "key");
  save("m1");
  commands::Deps without = deps();
  without.dialogs = nullptr;
  auto exported = run(commands::spool_export_transcript_with(without, "m1"));
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error(), dialog::no_display_text);
  auto picked = run(commands::pick_transcript_file_with(without));
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error(), dialog::no_display_text);
}

}  // namespace

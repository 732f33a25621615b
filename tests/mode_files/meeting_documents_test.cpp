// Meeting documents on a real store: which of a mode's documents qualify, the
// character limits (per document and for the mode, counted in characters),
// the Markdown form, and the load_meeting_documents command through a router
// row, including a user change during the read.
#include "mode_files/meeting_documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>

#include "auth/support/log_capture.h"
#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "platform/desktop/state_registry.h"

namespace meeting_documents_test {

namespace md = mode_files::meeting_documents;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_exec;
using ::testing::ElementsAre;

// The helpers are static because they work on the store shared by the whole program and need no
// state of the test object.
class MeetingDocumentsTest : public ModeFilesTest {
 protected:
  // A document of `mode` with its status and converted text (none: NULL).
  static void add(const std::string& id, const std::string& status, std::optional<std::string> text,
                  const std::string& filename = "doc.txt", const std::string& mode = "m") {
    // An assertion that fails in here leaves only this helper. The test itself goes on, with the
    // failure recorded.
    ASSERT_TRUE(storage::insert_mode_file({.id = id,
                                           .mode_id = mode,
                                           .filename = filename,
                                           .mime = "text/plain",
                                           .size_bytes = 1,
                                           .local_path = "/x/" + id,
                                           .char_count = 0,
                                           .status = status,
                                           .error_message = std::nullopt,
                                           .created_at = 1})
                    .has_value());
    if (text.has_value()) {
      ASSERT_TRUE(storage::update_file_converted_text(id, *text).has_value());
      // The status update also sets the parser version; keep the wanted status.
      ASSERT_TRUE(storage::update_file_status(id, status, 0, std::nullopt).has_value());
    }
  }
  // Reduces documents to their ids, so that tests with very long texts can compare the selection
  // and its order without printing the texts.
  static std::vector<std::string> ids(const std::vector<md::MeetingDocument>& documents) {
    std::vector<std::string> out;
    for (const md::MeetingDocument& d : documents) out.push_back(d.id);
    return out;
  }
};

TEST_F(MeetingDocumentsTest, a_mode_without_qualifying_documents_gives_nothing) {
  // Having no documents is a success with an empty list, and the Markdown is then an empty string,
  // not a heading without content.
  const auto none = md::read_documents("m");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(md::render_documents_markdown("m").value(), "");

  // Each row misses one condition: "a", "b" and "e" have the wrong status, "c" has no text, and
  // "d" has only blank text. "e" shows that having text is not enough without "ready".
  add("a", "parsing", std::nullopt);
  add("b", "failed", std::nullopt);
  add("c", "ready", std::nullopt);
  // The no-break space and the ideographic space count as blank too, so a check for ASCII
  // whitespace alone would let this document through.
  add("d", "ready", " \n\t\u00a0\u3000 ");
  add("e", "attached", "text but not ready");
  // Taken after the rows are added and just before the read, so only messages logged from here on
  // are compared.
  const std::size_t mark = log_test::mark();
  EXPECT_TRUE(md::read_documents("m").value().empty());
  EXPECT_THAT(log_test::messages_since(mark, "[MeetingDocuments]"),
              ElementsAre("[MeetingDocuments] skipped document=a status=parsing",
                          "[MeetingDocuments] skipped document=b status=failed",
                          "[MeetingDocuments] skipped document=c status=ready",
                          "[MeetingDocuments] skipped document=d status=ready",
                          "[MeetingDocuments] skipped document=e status=attached"));
}

TEST_F(MeetingDocumentsTest, ready_uploads_come_in_id_order_untrimmed_and_folder_files_never) {
  // "b" is added before "a" and both have the same creation time, so the order expected below
  // comes from the id and not from insertion. The spaces and the newline around "second" have to
  // survive the read.
  add("b", "ready", "  second\n");
  add("a", "ready", "first");
  add("z", "ready", "other mode", "o.txt", "other");
  // Taken alone this row would qualify. The directory file inserted below under the same id is
  // what marks it as a folder's file and keeps it out.
  add("f", "ready", "from a folder");
  ASSERT_TRUE(storage::insert_mode_directory({.id = "dir",
                                              .mode_id = "m",
                                              .dir_path = "/p",
                                              .file_count = 1,
                                              .status = "indexed",
                                              .error_message = std::nullopt,
                                              .created_at = 1})
                  .has_value());
  ASSERT_TRUE(storage::insert_directory_files({{.id = "f",
                                                .directory_id = "dir",
                                                .mode_id = "m",
                                                .relative_path = "f.md",
                                                .filename = "f.md",
                                                .extension = "md",
                                                .size_bytes = 1,
                                                .modified_at_ms = 1,
                                                .content_hash = ""}})
                  .has_value());
  const auto documents = md::read_documents("m");
  ASSERT_TRUE(documents.has_value()) << documents.error();
  EXPECT_THAT(*documents, ElementsAre(md::MeetingDocument{"a", "doc.txt", "first"},
                                      md::MeetingDocument{"b", "doc.txt", "  second\n"}));
}

TEST_F(MeetingDocumentsTest, the_limits_count_characters_and_fail_the_whole_read) {
  const std::string full(md::document_char_limit, 'x');
  std::string three_byte;
  // This text has as many characters as the limit allows but three times as many bytes, so a limit
  // counted in bytes would refuse it.
  for (std::size_t i = 0; i < md::document_char_limit; ++i) three_byte += "\xE2\x82\xAC";  // €
  struct Case {
    std::string name;
    std::vector<std::string> texts;
    std::optional<std::string_view> failure;
  };
  // Four full documents reach the total limit exactly, 4 × 500,000 = 2,000,000 characters, and
  // still pass. One more character in a fifth document fails the whole read.
  const std::vector<Case> cases = {
      {"one at the limit", {full}, std::nullopt},
      {"one over the limit", {full + "x"}, md::document_limit_text},
      {"multi-byte characters at the limit", {three_byte}, std::nullopt},
      {"four at the limit", {full, full, full, full}, std::nullopt},
      {"a fifth of one character", {full, full, full, full, "y"}, md::total_limit_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the ids "d0", "d1" and so on, so the rows of the previous case have to go
    // first.
    mode_files_test::clear_mode_file_tables();
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      add(fmt::format("d{}", i), "ready", c.texts[i]);
    const auto documents = md::read_documents("m");
    if (c.failure.has_value()) {
      ASSERT_FALSE(documents.has_value());
      EXPECT_EQ(documents.error(), *c.failure);
      // The worker's text keeps what fits instead.
      const auto fitting = md::read_fitting_documents("m");
      ASSERT_TRUE(fitting.has_value()) << fitting.error();
      // In both failing cases exactly one document does not fit: the single overlong one (0 kept
      // of 1), or the fifth (4 kept of 5).
      EXPECT_EQ(fitting->kept.size() + 1, c.texts.size());
      EXPECT_EQ(fitting->left_out.size(), 1u);
    } else {
      ASSERT_TRUE(documents.has_value()) << documents.error();
      EXPECT_EQ(documents->size(), c.texts.size());
    }
  }
}

TEST_F(MeetingDocumentsTest, the_worker_s_text_keeps_what_fits_and_names_what_is_left_out) {
  const std::string full(md::document_char_limit, 'x');
  add("a", "ready", full, "a.md");
  // One character over the limit for a document, so it is left out and adds nothing to the running
  // total.
  add("b", "ready", full + "b", "b.md");
  add("c", "ready", full, "c.md");
  add("d", "ready", full, "d.md");
  add("e", "ready", std::string(400'000, 'e'), "e.md");
  // After "a", "c", "d" and "e" the total is 1,900,000, so these 100,001 characters would pass the
  // limit by one. The smaller "g" after it still fits, which shows that the selection goes on past
  // a document that was left out.
  add("f", "ready", std::string(100'001, 'f'), "f \"quoted\".md");
  add("g", "ready", std::string(100'000, 'g'), "g.md");
  // Set just before the read, because rendering further down goes through the same documents again
  // and its messages are not part of this comparison.
  const std::size_t mark = log_test::mark();
  const auto fitting = md::read_fitting_documents("m");
  ASSERT_TRUE(fitting.has_value()) << fitting.error();
  // 500,000 × 3 + 400,000 + 100,000 is exactly the limit.
  EXPECT_EQ(ids(fitting->kept), (std::vector<std::string>{"a", "c", "d", "e", "g"}));
  std::vector<std::string> left;
  for (const md::LeftOutDocument& d : fitting->left_out) left.push_back(d.id + "=" + d.filename);
  EXPECT_EQ(left, (std::vector<std::string>{"b=b.md", "f=f \"quoted\".md"}));
  // The reason tells the two limits apart: "b" is too long by itself, while "f" is too long only
  // for the room that is left.
  EXPECT_THAT(
      log_test::messages_since(mark, "[MeetingDocuments]"),
      ElementsAre("[MeetingDocuments] left_out document=b chars=500001 reason=document_limit",
                  "[MeetingDocuments] left_out document=f chars=100001 reason=total_limit"));
  // Rendering succeeds with what fits, even though read_documents() fails for the same rows.
  const auto text = md::render_documents_markdown("m");
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_TRUE(text->starts_with("# Attached document: \"a.md\"\n\nDocument ID: a\n\nxxx"));
  EXPECT_NE(text->find("\n\n# Attached document: \"e.md\"\n\nDocument ID: e\n\neee"),
            std::string::npos);
  // The line break matters: the closing list also names this id, but with a bracket after it, so
  // only a section for "b" would match.
  EXPECT_EQ(text->find("Document ID: b\n"), std::string::npos);
  // The list of left-out files follows the last kept text after a blank line, and its filenames
  // are quoted and escaped as in the headings.
  EXPECT_TRUE(text->ends_with(std::string(100'000, 'g') + "\n\n" +
                              std::string(md::left_out_heading) +
                              "\n- \"b.md\" (Document ID: b)"
                              "\n- \"f \\\"quoted\\\".md\" (Document ID: f)"));
  // The command still refuses the whole set.
  EXPECT_EQ(md::read_documents("m").error(), md::document_limit_text);
}

TEST_F(MeetingDocumentsTest, a_row_that_cannot_be_read_fails_the_read) {
  add("a", "ready", "fine");
  // The bytes spell readable text, but SQLite stores the literal as a blob. The wrong column type
  // fails the whole read, and the document is not just skipped.
  ASSERT_TRUE(
      store_exec("UPDATE mode_files SET converted_text = X'6869' WHERE id = 'a'").has_value());
  EXPECT_EQ(md::read_documents("m").error(), md::invalid_record_text);
}

TEST_F(MeetingDocumentsTest, the_markdown_quotes_filenames_as_json_strings) {
  // In this raw string the \n is a backslash followed by the letter n, not a line break, so the
  // JSON form doubles the backslash.
  add("1", "ready", "alpha", R"(say "hi"\now.txt)");
  add("2", "ready", "beta\n", "plain.md");
  // The text's own final newline stays, also at the very end, and a blank line is added between
  // documents whatever the text before it ends with.
  EXPECT_EQ(md::render_documents_markdown("m").value(),
            "# Attached document: \"say \\\"hi\\\"\\\\now.txt\"\n\nDocument ID: 1\n\nalpha"
            "\n\n# Attached document: \"plain.md\"\n\nDocument ID: 2\n\nbeta\n");
}

// A command table with a single row, so the test's handler knows this command alone and takes its
// argument from the "modeId" key.
struct DocumentCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"load_meeting_documents", &md::load_meeting_documents>(ipc::key("modeId")),
  };
};

// Sends the command through the real router and a real runtime, so argument parsing, the
// asynchronous call and the form of the reply are tested along with the read.
class LoadMeetingDocumentsTest : public MeetingDocumentsTest {
 protected:
  void SetUp() override {
    MeetingDocumentsTest::SetUp();
    // Started before the handler is used, as the handler is given a pointer to this runtime and
    // the command runs asynchronously on it.
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<DocumentCommands>(
        {.states = std::make_shared<platform::desktop::StateRegistry>(), .runtime = &runtime_});
  }
  void TearDown() override {
    md::set_host({});
    runtime_.stop();
    runtime_.join();
    MeetingDocumentsTest::TearDown();
  }
  // Signed-in answers in call order; the last one repeats.
  void sign_in_as(std::vector<Result<std::string>> answers, Status store = {}) {
    // Shared and atomic, because the function that holds the counter can be copied and is called
    // from the runtime's threads, and all copies have to count together.
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    md::set_host({.ensure_store = [store] { return store; },
                  .signed_in_uid = [answers, calls]() -> Result<std::string> {
                    // With the answers alice and bob, the first call gives alice and the second
                    // and later ones give bob. The list must hold at least one answer, since
                    // size() - 1 would wrap around for an empty one.
                    const std::size_t n = calls->fetch_add(1);
                    return answers[std::min(n, answers.size() - 1)];
                  }});
  }
  std::string call(std::string args) {
    // Shared with the handler, which answers after its call has returned. wait() then gives the
    // answer as text that begins with "json" or "reject".
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call("load_meeting_documents", std::move(args)), reply));
    return reply->wait();
  }

  // Declared before handler_ and so destroyed after it, which keeps the handler's pointer to the
  // runtime valid for the handler's whole life.
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-meeting-docs"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(LoadMeetingDocumentsTest, the_command_answers_the_documents_or_the_failure) {
  add("a", "ready", "hello");
  struct Case {
    std::string name;
    std::vector<Result<std::string>> users;
    Status store;
    std::string answer;
  };
  // The command asks for the user before and after the read. A single answer repeats and so means
  // the same user both times. Two answers stand for a change in between: another user gives the
  // owner error, and a failed second lookup passes on its own error.
  const std::vector<Case> cases = {
      {"same user", {"alice"}, {}, R"(json [{"id":"a","filename":"doc.txt","text":"hello"}])"},
      {"store refused", {"alice"}, error("Unauthorized"), "reject Unauthorized"},
      {"nobody signed in", {error("Unauthorized")}, {}, "reject Unauthorized"},
      {"user changed", {"alice", "bob"}, {}, "reject Meeting document owner changed"},
      {"signed out meanwhile", {"alice", error("Unauthorized")}, {}, "reject Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installs a fresh counter for each case, so every call begins with the first answer of its
    // list.
    sign_in_as(c.users, c.store);
    EXPECT_EQ(call(R"({"modeId":"m"})"), c.answer);
  }
}

TEST_F(LoadMeetingDocumentsTest, an_over_limit_document_is_the_reply) {
  sign_in_as({"alice"});
  // One character over the limit for a document. The command gives the limit's text as its
  // rejection and does not return a shortened list.
  add("a", "ready", std::string(md::document_char_limit + 1, 'x'));
  EXPECT_EQ(call(R"({"modeId":"m"})"), "reject " + std::string(md::document_limit_text));
  // The overlong document belongs to mode "m", so a mode without documents still answers with an
  // empty list.
  EXPECT_EQ(call(R"({"modeId":"empty"})"), "json []");
}

}  // namespace meeting_documents_test

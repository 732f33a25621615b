// The host's answers to a worker's document requests, through a scripted node
// worker (document_worker.mjs) that sends request lines and reports the
// replies: the roots of the last sync, a scanned PDF read by OCR, a PDF whose
// layout is stopped at its time budget, invalid requests, the 20 s wait, the
// size of a converted value, a failed conversion, and at most two conversions
// per session at once.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "auth/support/log_capture.h"
#include "fixtures.h"
#include "meeting_pi/documents/documents.h"
#include "meeting_pi/documents/pdf.h"
#include "meeting_pi/documents/requests.h"
#include "meeting_pi/fake_worker_world.h"
#include "mode_files/parser/pdf_fixture.h"
#include "ooxml/support/crafted_documents.h"

namespace {

const auto* const pdf_helper =
    ::testing::AddGlobalTestEnvironment(new document_fixtures::PdfHelper);

namespace world = fake_worker_world;
using nlohmann::json;
using namespace std::chrono_literals;

// Members are initialized in the order they are declared: make_links() reads `options` and
// `recorder`, and start() reads `state`, so `session` has to stay last.
struct MeetingPiDocumentRequests : ::testing::Test {
  // What the next requests are converted with; none: the real converter.
  std::shared_ptr<meeting_pi::DocumentRequestOptions> options =
      std::make_shared<meeting_pi::DocumentRequestOptions>();
  std::shared_ptr<world::Recorder> recorder = std::make_shared<world::Recorder>();
  std::shared_ptr<meeting_pi::MeetingPiState> state =
      std::make_shared<meeting_pi::MeetingPiState>(make_links());
  std::shared_ptr<meeting_pi::MeetingPiSession> session = start();

  // Runs before the members are destroyed, so the links can still reach `options` and `recorder`
  // during the shutdown.
  ~MeetingPiDocumentRequests() override { state->shutdown_all(); }

  meeting_pi::Links make_links() {
    meeting_pi::Links links = world::links(recorder);
    // Copied before the assignment below, so the new function calls the earlier one and not
    // itself.
    const auto base = links.runtime;
    // Only the script is replaced; the node program and its folder stay those of the shared links.
    links.runtime = [base]() -> Result<meeting_pi::WorkerRuntime> {
      BV_ASSIGN_OR_RETURN(meeting_pi::WorkerRuntime runtime, base());
      runtime.script = std::filesystem::path(BRISVALE_SOURCE_DIR) /
                       "tests/meeting_pi/documents/document_worker.mjs";
      return runtime;
    };
    // Holds the shared pointer and not a copy of the options, which is why a converter set after
    // the session has started still applies.
    links.handle_document_request = [options = options](
                                        const std::shared_ptr<meeting_pi::MeetingPiSession>& s,
                                        const std::string& id, const json& line) {
      meeting_pi::handle_document_request(s, id, line, *options);
    };
    return links;
  }
  // Opens the session as the owner that the recorder has signed in by default. A failure is
  // recorded with EXPECT, since ASSERT needs a function that returns void, and gives a null
  // session.
  std::shared_ptr<meeting_pi::MeetingPiSession> start() {
    auto found = state->session(world::live(), "m-1", "j-1");
    EXPECT_TRUE(found) << world::failure_of(found);
    return found ? found->session : nullptr;
  }
  // The host's reply lines to these request lines, in their order.
  std::vector<json> ask(const json& requests) {
    // Blocks the test thread until the whole prompt is answered, so replies to all the requests
    // are in before the test goes on.
    const auto reply = world::run(session->request(world::prompt(requests.dump()), 20s));
    EXPECT_TRUE(reply) << world::failure_of(reply);
    if (!reply) return {};
    // The answer is a JSON string whose content is itself JSON, hence the second parse.
    return json::parse(reply->get<std::string>()).get<std::vector<json>>();
  }
  json ask_one(const json& request) {
    const std::vector<json> replies = ask(json::array({request}));
    return replies.empty() ? json() : replies[0];
  }
  // Compared with whole replies, so an extra field in a refusal fails the test too.
  static json refused(const std::string& text) { return {{"type", "host_error"}, {"error", text}}; }
  // Takes the reply by value: the caller's copy keeps its id.
  static json without_id(json reply) {
    reply.erase("id");
    return reply;
  }
};

TEST_F(MeetingPiDocumentRequests, files_under_the_synced_roots_are_converted_and_others_refused) {
  const std::string workbook = document_fixtures::file("dates1904.xlsx").string();
  const json request = {{"path", workbook}, {"kind", "spreadsheet"}};
  // Before any sync has set roots, nothing is inside them.
  EXPECT_EQ(without_id(ask_one(request)),
            refused("document is outside the project folder and the meeting files"));
  test_support::TempDir other("bv-pi-other-root");
  // The workbook lies under the second root only, so one matching root is enough.
  session->set_document_roots({other.path(), document_fixtures::folder()});
  const json answer = ask_one(request);
  EXPECT_EQ(answer["type"], "document_result");
  EXPECT_EQ(answer["result"]["kind"], "spreadsheet");
  // A row is its number followed by the list of its cell texts.
  EXPECT_EQ(answer["result"]["sheets"][0]["rows"], json({{1, {"00:00", "2024-01-01"}}}));
  EXPECT_TRUE(answer["id"].get<std::string>().starts_with("doc-"));
  // Conversion failures reach the worker as host errors; the session goes on.
  EXPECT_EQ(without_id(ask_one({{"path", workbook}, {"kind", "xlsx"}})),
            refused("unsupported document kind"));
  EXPECT_EQ(without_id(ask_one({{"path", workbook + ".missing"}, {"kind", "pdf"}})),
            refused("document not found"));
  // Setting roots replaces the earlier list: the workbook accepted above is refused again.
  session->set_document_roots({other.path()});
  EXPECT_EQ(without_id(ask_one(request)),
            refused("document is outside the project folder and the meeting files"));
  EXPECT_FALSE(session->stopped());
}

TEST_F(MeetingPiDocumentRequests, a_scanned_pdf_comes_back_as_its_words) {
  const test_support::TempDir root("bv-pi-scan-root");
  const auto source = root.file("typed.pdf");
  test_support::write_file(
      source, pdf_fixture::text_pdf({{.lines = {"Renewal date is March 3"}, .font_size = 28}}));
  const auto scan = root.file("scan.pdf");
  // The typed page is drawn to pixels and wrapped as an image, so the PDF has no text to extract
  // and the words can come only from recognition.
  test_support::write_file(scan,
                           pdf_fixture::image_pdf(pdf_fixture::render_gray(source, 150), 612, 792));
  session->set_document_roots({root.path()});
  const json answer = ask_one({{"path", scan.string()}, {"kind", "pdf"}});
  ASSERT_EQ(answer["type"], "document_result") << answer.dump();
  EXPECT_EQ(answer["result"]["paged"], false);
  // Looks for the sentence inside the page, so other recognized text or line breaks around it do
  // not matter.
  EXPECT_NE(answer["result"]["pages"][0].get<std::string>().find("Renewal date is March 3"),
            std::string::npos)
      << answer.dump();
}

TEST_F(MeetingPiDocumentRequests, a_pdf_poppler_cannot_lay_out_in_time_is_stopped_and_answered) {
  const test_support::TempDir root("bv-pi-glyphs-root");
  const auto glyphs = root.file("glyphs.pdf");
  // Its reading-order layout takes about nine seconds here.
  test_support::write_file(glyphs, crafted::pdf_scattered_glyphs(1'000, 100));
  // The fixtures folder is for the second request, which reads two_pages.pdf with the same roots.
  session->set_document_roots({root.path(), document_fixtures::folder()});
  // The real conversion with a shorter budget for the pages.
  options->convert = [](const std::string& path, const std::string&,
                        const std::vector<std::filesystem::path>& roots) -> Result<json> {
    namespace docs = meeting_pi::documents;
    // This converter replaces the whole default one, so it has to check the path against the roots
    // itself. `document` stays open until convert_pdf returns.
    BV_ASSIGN_OR_RETURN(docs::OpenedDocument document, docs::allowed(path, roots));
    BV_ASSIGN_OR_RETURN(std::filesystem::path reading, document.file.reading_path());
    // The pages get 1.5 s of the 6 s, which leaves time for the second reading after they are
    // stopped.
    return docs::convert_pdf(reading, {.time_limit = 6s, .pages_limit = 1500ms});
  };
  // Taken before the request, so that messages of earlier tests are not counted.
  const std::size_t mark = log_test::mark();
  const json answer = ask_one({{"path", glyphs.string()}, {"kind", "pdf"}});
  ASSERT_EQ(answer["type"], "document_result") << answer.dump();
  // The whole-document reading in raw order answers once the pages are stopped.
  EXPECT_EQ(answer["result"]["paged"], false);
  EXPECT_EQ(log_test::messages_since(mark, "[MeetingPi] document_pdf_pages_failed"),
            std::vector<std::string>{"[MeetingPi] document_pdf_pages_failed error=the text "
                                     "extraction was stopped after its 1500 ms"});
  // The short budget still applies here: an ordinary PDF fits in it and keeps its pages apart, and
  // the stopped layout has not harmed the session.
  const json next =
      ask_one({{"path", document_fixtures::file("two_pages.pdf").string()}, {"kind", "pdf"}});
  EXPECT_EQ(next["result"]["pages"], json({"Hello page one", "Page two"})) << next.dump();
}

TEST_F(MeetingPiDocumentRequests,
       requests_without_text_path_and_kind_or_with_long_paths_are_invalid) {
  // With the file system's root allowed, no absolute path is outside, so the last request gets as
  // far as the missing file.
  session->set_document_roots({"/"});
  // One slash and 4,095 letters make 4,096 bytes, the longest path accepted; one more "p" makes
  // 4,097 and is refused.
  const std::string longest = "/" + std::string(4'095, 'p');
  const std::vector<json> requests = {
      {{"kind", "pdf"}},
      {{"path", "/x"}},
      {{"path", "/x"}, {"kind", 7}},
      {{"path", nullptr}, {"kind", "pdf"}},
      {{"path", longest + "p"}, {"kind", "pdf"}},
      // 4,096 bytes pass the size check and go on to the file system.
      {{"path", longest}, {"kind", "pdf"}},
  };
  const std::vector<json> replies = ask(requests);
  ASSERT_EQ(replies.size(), requests.size());
  // Stops before the last reply, the only one whose request is valid.
  for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
    EXPECT_EQ(without_id(replies[i]), refused("document request is invalid")) << i;
  }
  EXPECT_EQ(without_id(replies.back()), refused("document not found"));
}

TEST_F(MeetingPiDocumentRequests, values_up_to_7864320_bytes_of_json_are_sent_whole) {
  options->convert = [](const std::string& path, const std::string&,
                        const std::vector<std::filesystem::path>&) -> Result<json> {
    // The path names the JSON text's length: a string of length - 2 characters.
    const std::size_t length = std::stoul(path.substr(1));
    // The two quotes make up the length: "/7864320" gives 7,864,318 letters and 7,864,320 bytes of
    // JSON. The letter needs no escape, so each one is a single byte.
    return json(std::string(length - 2, 'v'));
  };
  // The exact limit and one byte more: the first is sent, the second refused.
  const std::vector<json> replies =
      ask({{{"path", "/7864320"}, {"kind", "k"}}, {{"path", "/7864321"}, {"kind", "k"}}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["type"], "document_result");
  EXPECT_EQ(replies[0]["result"].get<std::string>().size(), 7'864'318u);
  EXPECT_EQ(without_id(replies[1]),
            refused("document too large to read whole; ask for a smaller part"));
}

TEST_F(MeetingPiDocumentRequests, slow_and_failed_conversions_have_their_texts) {
  // Well under the 600 ms sleep below, so the slow request is answered while its conversion still
  // runs.
  options->wait_limit = 150ms;
  options->convert = [](const std::string& path, const std::string&,
                        const std::vector<std::filesystem::path>&) -> Result<json> {
    // The exception's own text does not reach the worker; the reply is a fixed sentence.
    if (path == "/throws") throw std::runtime_error("converter broke");
    if (path == "/slow") std::this_thread::sleep_for(600ms);
    return json("fast");
  };
  const std::vector<json> replies =
      ask({{{"path", "/slow"}, {"kind", "k"}}, {{"path", "/throws"}, {"kind", "k"}}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(without_id(replies[0]), refused("document took too long to convert"));
  EXPECT_EQ(without_id(replies[1]), refused("document conversion failed"));
  // The slow conversion may still be asleep and holding its slot; this request uses the other one.
  EXPECT_EQ(ask_one({{"path", "/fast"}, {"kind", "k"}})["result"], "fast");
}

TEST_F(MeetingPiDocumentRequests, a_session_runs_two_conversions_at_once_and_refuses_a_third) {
  // Atomic because the conversions run at the same time.
  std::atomic<int> started{0};
  options->wait_limit = 5s;
  options->convert = [&started](const std::string&, const std::string&,
                                const std::vector<std::filesystem::path>&) -> Result<json> {
    ++started;
    // Keeps both slots taken while the third request arrives, and stays far below the 5 s wait so
    // that neither request times out.
    std::this_thread::sleep_for(400ms);
    return json("done");
  };
  const json request = {{"path", "/a"}, {"kind", "k"}};
  const std::vector<json> replies = ask({request, request, request});
  ASSERT_EQ(replies.size(), 3u);
  // Which of the three is refused is not fixed, so the refusals are counted instead of looked up
  // by position.
  int busy = 0;
  for (const json& reply : replies) {
    if (reply["type"] == "host_error") {
      EXPECT_EQ(reply["error"],
                "Meeting Pi is already converting two documents; ask again when one is done");
      ++busy;
    } else {
      EXPECT_EQ(reply["result"], "done");
    }
  }
  EXPECT_EQ(busy, 1);
  // The refused request never reached the converter; otherwise this would be 3.
  EXPECT_EQ(started.load(), 2);
  // Both slots are free again.
  EXPECT_EQ(ask({request, request})[1]["result"], "done");
}

TEST_F(MeetingPiDocumentRequests, a_conversion_past_its_wait_keeps_its_slot_until_it_ends) {
  std::atomic<int> running{0};
  // Shared with the converter, so the latch lives as long as anything that may count it down.
  auto ended = std::make_shared<std::latch>(2);
  options->wait_limit = 100ms;
  options->convert = [&running, ended](const std::string& path, const std::string&,
                                       const std::vector<std::filesystem::path>&) -> Result<json> {
    ++running;
    if (path == "/slow") std::this_thread::sleep_for(800ms);
    // Lowered before the latch is counted down: once wait() returns, no slow conversion touches
    // this local variable again.
    --running;
    // Only the two slow conversions count. The fast ones below would take the latch under zero,
    // which is undefined.
    if (path == "/slow") ended->count_down();
    return json("done");
  };
  const json slow = {{"path", "/slow"}, {"kind", "k"}};
  const std::vector<json> late = ask({slow, slow});
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(without_id(late[0]), refused("document took too long to convert"));
  // Both replies came after about 100 ms, while the conversions sleep for 800 ms, so both must
  // still be running.
  ASSERT_EQ(running.load(), 2);
  EXPECT_EQ(without_id(ask_one({{"path", "/fast"}, {"kind", "k"}})),
            refused("Meeting Pi is already converting two documents; ask again when one is done"));
  ended->wait();
  // The slots are handed back just after the conversions return.
  json next;
  // Asks again until a slot is free; the bound turns a slot that is never returned into a failure
  // and not an endless loop.
  for (int attempt = 0; attempt < 1'000; ++attempt) {
    next = ask_one({{"path", "/fast"}, {"kind", "k"}});
    if (next["type"] == "document_result") break;
  }
  EXPECT_EQ(next["result"], "done");
}

TEST_F(MeetingPiDocumentRequests, every_request_is_logged_with_its_outcome_and_time) {
  const std::size_t mark = log_test::mark();
  options->convert = [](const std::string& path, const std::string&,
                        const std::vector<std::filesystem::path>&) -> Result<json> {
    // With its quotes this is 7,864,322 bytes of JSON, two over the limit.
    if (path == "/big") return json(std::string(7'864'320, 'b'));
    // The line feed has to come out as a space, so that one request stays one log line.
    return error("document not readable\nsecond line");
  };
  (void)ask(
      {{{"kind", "pdf"}}, {{"path", "/x"}, {"kind", "pdf"}}, {{"path", "/big"}, {"kind", "k"}}});
  std::vector<std::string> lines = log_test::messages_since(mark, "[MeetingPi] document_converted");
  ASSERT_EQ(lines.size(), 3u);
  // The three ran at once: compare them without their order and times.
  for (std::string& line : lines) {
    // The four characters of " ms=" are skipped and the digits after them erased: " ms=12 error="
    // becomes " ms= error=". When the time ends the line, everything after the sign goes.
    const std::size_t ms = line.find(" ms=");
    ASSERT_NE(ms, std::string::npos) << line;
    const std::size_t end = line.find_first_not_of("0123456789", ms + 4);
    line.erase(ms + 4, (end == std::string::npos ? line.size() : end) - ms - 4);
  }
  // Sorted, "ok=false" comes before "ok=true", and "document not" before "document request", which
  // is the order expected below.
  std::sort(lines.begin(), lines.end());
  const std::string head = "[MeetingPi] document_converted scope=" + session->scope();
  // A value refused for its size is logged as converted.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       head + " ok=false ms= error=document not readable second line",
                       head + " ok=false ms= error=document request is invalid",
                       head + " ok=true ms=",
                   }));
}

}  // namespace

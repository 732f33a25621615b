// The retrieval commands as the interface calls them: through the
// application's command table against a signed-in user's real store, live
// ingest during a meeting session on the devserver stand-in, and intent
// identification against the stand-in and a user's provider on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/backend/backend.h"
#include "db/backend/process_stand_in.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "ipc/router_fixture.h"
#include "rag/commands/intent.h"
#include "rag/lifecycle.h"
#include "runtime/command_table.h"
#include "speaker/microphone/types.h"
#include "support/files.h"

namespace {

using router_test::call;
using Json = nlohmann::json;

constexpr const char* commands_uid = "rag-user";
constexpr const char* commands_key = "rag-user-database-key";

boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>> rag_dev_token() {
  co_return "dev-access-token";
}

// The store is opened once for the suite and shared by its tests, so rows from one test can be
// there in another. The tests keep to their own meeting ids and use lower bounds for totals.
class RagCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so the folder outlives this function and stays for as long as the store is in use.
    static test_support::TempDir dir("bv-rag-commands");
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);
    // prepare_and_open takes no arguments, so the folders, the signed-in user and the key source
    // have to be in place before it is called.
    db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return commands_uid; });
    db::user_db::host::set_stored_key_source(
        [](std::string_view uid) -> std::optional<std::string> {
          // Any other user has no stored key.
          if (uid == commands_uid) return commands_key;
          return std::nullopt;
        });
    auto opened = db::user_db::connection::prepare_and_open();
    ASSERT_TRUE(opened.has_value()) << opened.error();
  }

  void SetUp() override {
    if (!speaker::microphone::types::dev_build()) {
      // A skip here keeps the test body from running, so server_ is never used while null.
      GTEST_SKIP() << "only a development build honours BACKEND_URL";
    }
    server_ = &backend_test::process_stand_in();
    db::backend::set_token_source(&rag_dev_token);
  }
  // Runs after a skipped test too. Without it the token source would stay set for later suites.
  void TearDown() override { db::backend::set_token_source(nullptr); }

  // Sends one command through the table and waits for its answer, given as text: "json " and the
  // value on success, or "reject " and the message.
  std::string ask(std::string command, const Json& payload = Json::object()) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(call(std::move(command), payload.dump()), reply));
    return reply->wait();
  }
  // The JSON of a successful answer.
  Json json_of(const std::string& command, const Json& payload = Json::object()) {
    const std::string reply = ask(command, payload);
    EXPECT_TRUE(reply.starts_with("json ")) << command << ": " << reply;
    // EXPECT does not stop the test, so a rejected call returns null here and its text is never
    // parsed as JSON.
    if (!reply.starts_with("json ")) return Json();
    // Skips the five characters of "json ".
    return Json::parse(reply.substr(5));
  }

  devserver::Server* server_ = nullptr;
  // The application's own table, so argument names and decoding are tested along with the
  // commands.
  platform::desktop::InvokeHandler handler_ = runtime::command_table::make_invoke_handler({});
};

TEST_F(RagCommands, LiveMeetingTurnsAreQueuedChunkedAndStoredAtTheEnd) {
  const Json session = json_of("start_meeting_session");
  const std::string meeting = session["meetingId"];
  // The meeting id decides the route: turns of the running session are queued, others are stored
  // at once.
  const auto turn = [&](std::string speaker, std::string text, std::string meeting_id) {
    return json_of(
        "store_conversation_entry",
        {{"speakerId", speaker}, {"text", text}, {"verified", true}, {"meetingId", meeting_id}});
  };
  EXPECT_TRUE(
      turn("S1", "first words of the meeting", meeting).get<std::string>().starts_with("queued-"));
  // Same speaker as the turn before, so the two are expected back as one text.
  EXPECT_TRUE(
      turn("S1", "more words of speaker one", meeting).get<std::string>().starts_with("queued-"));
  EXPECT_TRUE(
      turn("S2", "speaker two answers now", meeting).get<std::string>().starts_with("queued-"));
  // Each word carries the length reached so far ("longword0 ", "longword10 ", "longword21 "), so
  // no two are alike and a lost or repeated piece would show.
  std::string long_turn;
  while (long_turn.size() < 3000) long_turn += "longword" + std::to_string(long_turn.size()) + " ";
  EXPECT_TRUE(turn("S3", long_turn, meeting).get<std::string>().starts_with("queued-"));
  // Another meeting's turn is stored at once under its own id.
  const std::string direct = turn("S9", "a turn of some other meeting", "other-meeting");
  EXPECT_FALSE(direct.starts_with("queued-"));
  // A stored turn answers with the id of its row, not with a queue marker.
  EXPECT_EQ(direct.size(), 36U);

  // The entries are read straight after this, so whatever was queued must be in the store by the
  // time it answers.
  EXPECT_EQ(ask("end_meeting_session", {{"meetingId", meeting}}), "json null");

  const Json entries = json_of("get_meeting_conversations", {{"meetingId", meeting}});
  std::vector<std::string> texts;
  for (const Json& e : entries) texts.push_back(e["text"]);
  // The chunks share their second, so their order among themselves is open.
  std::sort(texts.begin(), texts.end());
  // One text for S1's two turns, one for S2 and two for S3, whose turn is longer than a chunk may
  // be.
  ASSERT_EQ(texts.size(), 4U);
  EXPECT_EQ(texts[0], "first words of the meeting more words of speaker one");
  // After sorting, the chunk with the first word comes first, since the other one begins with a
  // word whose number starts with a higher digit.
  EXPECT_TRUE(texts[1].starts_with("longword0 "));
  EXPECT_LE(texts[1].size(), 2000U);
  // The cut falls on a space, and the spaces at the cut and at the end are dropped. Putting them
  // back must give the whole turn again.
  EXPECT_EQ(texts[1] + " " + texts[2] + " ", long_turn);
  EXPECT_EQ(texts[3], "speaker two answers now");
  EXPECT_EQ(json_of("get_meeting_conversations", {{"meetingId", "other-meeting"}}).size(), 1U);

  const Json lanes =
      json_of("retrieve_meeting_context_lanes",
              {{"meetingId", meeting}, {"query", "speaker two"}, {"currentLimit", 50}});
  EXPECT_GE(lanes["currentMeetingEvidence"].size(), 1U);
  // An empty lane is an empty array, not null.
  EXPECT_EQ(lanes["persistentSpeakerMemory"], Json::array());
}

TEST_F(RagCommands, StoreReadAndClassifyThroughTheTable) {
  // Text of nothing but spaces is refused outright here, while a bulk request skips such an entry.
  EXPECT_EQ(
      ask("store_conversation_entry", {{"speakerId", "S"}, {"text", "   "}, {"verified", false}}),
      "reject Cannot store empty conversation");
  EXPECT_EQ(ask("store_conversation_entry", {{"speakerId", "S"},
                                             {"text", "a long enough text"},
                                             {"verified", false},
                                             {"sourceKind", "assistant_generation"}}),
            "reject Unsupported authoritative source kind: assistant_generation");
  // The length in the message is that of the text: "short" has 5 characters.
  EXPECT_EQ(
      ask("store_conversation_entry",
          {{"speakerId", "S"}, {"text", "short"}, {"verified", false}, {"entryType", "chat"}}),
      "reject Failed to store conversation: Text rejected by RAG filter (len=5, type=chat)");

  // An entry may be an object or a plain array with its fields in order: speaker, text, verified,
  // meeting. The blank second entry is skipped without an error, so three entries give two ids.
  const Json ids = json_of("bulk_store_conversations",
                           {{"request",
                             {{"entries",
                               {{{"speaker_id", "B1"},
                                 {"text", "we decided to use postgres"},
                                 {"verified", true},
                                 {"meeting_id", "bulk-m"}},
                                {{"speaker_id", "B2"}, {"text", "  "}, {"verified", true}},
                                Json::array({"B3", "we need to migrate the data", true, "bulk-m",
                                             nullptr, nullptr})}}}}});
  ASSERT_EQ(ids.size(), 2U);
  // Fields inside request use snake_case, unlike the camelCase arguments of the commands
  // themselves, so "speakerId" does not count as the speaker.
  EXPECT_EQ(ask("bulk_store_conversations", {{"request", {{"entries", {{{"speakerId", "x"}}}}}}}),
            "reject invalid args `request` for command `bulk_store_conversations`: missing field "
            "`speaker_id`");

  // A refused entry ends the batch: what came before it stays stored, what
  // follows it is not tried.
  struct Partial {
    // Each case has its own meeting, so the count of stored rows below sees only that batch.
    std::string meeting;
    Json refused;
    std::string failure;
  };
  const Partial partials[] = {
      {"bulk-short",
       {{"speaker_id", "B5"}, {"text", "Yes."}, {"verified", true}, {"meeting_id", "bulk-short"}},
       "reject Failed to store entry: Text rejected by RAG filter (len=4, type=chat)"},
      {"bulk-kind",
       {{"speaker_id", "B5"},
        {"text", "a summary is not an authoritative source"},
        {"verified", true},
        {"meeting_id", "bulk-kind"},
        {"source_kind", "summary"}},
       "reject Failed to store entry: Unsupported authoritative source kind: summary"},
  };
  for (const Partial& p : partials) {
    SCOPED_TRACE(p.meeting);
    const Json entry_a = {{"speaker_id", "B4"},
                          {"text", "the first line of the batch is kept"},
                          {"verified", true},
                          {"meeting_id", p.meeting}};
    // Placed before the refused entry to show that a blank one does not end the batch.
    const Json blank = {{"speaker_id", "B4"}, {"text", " "}, {"verified", true}};
    const Json entry_c = {{"speaker_id", "B6"},
                          {"text", "the line after the refused one is not tried"},
                          {"verified", true},
                          {"meeting_id", p.meeting}};
    EXPECT_EQ(ask("bulk_store_conversations",
                  {{"request", {{"entries", {entry_a, blank, p.refused, entry_c}}}}}),
              p.failure);
    const Json stored = json_of("get_meeting_conversations", {{"meetingId", p.meeting}});
    // Of the four entries only the first is stored: the blank one is skipped, the third is refused
    // and the fourth is never reached.
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0]["text"], "the first line of the batch is kept");
  }

  // Without the sentence model no decision resembles another.
  EXPECT_EQ(json_of("search_decisions", {{"query", "we decided to use postgres"}}), Json::array());
  // The meeting holds this very decision, apart from capitals and a trailing space, and still
  // nothing counts as similar.
  EXPECT_EQ(json_of("check_similar_decisions",
                    {{"meetingId", "bulk-m"}, {"query", "We decided to use Postgres "}})
                .size(),
            0U);

  const Json stats = json_of("get_rag_stats");
  // A lower bound, because other tests and the batches above add rows to the same store.
  EXPECT_GE(stats["total_conversations"].get<int>(), 2);
  EXPECT_EQ(stats["embedding_model"], "Hash-based (fallback)");
  EXPECT_EQ(stats["vector_store"], "sqlite-vec (local)");
  EXPECT_EQ(stats["vector_leg_available"], false);
  EXPECT_GT(stats["database_size_bytes"].get<std::uint64_t>(), 0U);

  EXPECT_EQ(json_of("classify_text", {{"text", "Next Steps: send the deck"}}), "action_item");
  // No recognised intent is a null answer, not a rejection.
  EXPECT_TRUE(json_of("classify_context_intent", {{"query", "what did we cover"}}).is_null());
  // A blank query finds nothing here, while retrieve_relevant_context rejects one further down.
  EXPECT_EQ(json_of("search_meetings_semantic", {{"query", "   "}}), Json::array());

  // A limit this large is accepted without an error, and the line is found even with a minimum
  // similarity of 0.99.
  const Json context = json_of(
      "retrieve_relevant_context",
      {{"meetingId", "bulk-m"}, {"query", "postgres"}, {"limit", 100000}, {"minSimilarity", 0.99}});
  // The one line that names postgres; the other line of the meeting shares no word
  // with the question and is not handed over.
  ASSERT_EQ(context.size(), 1U);
  EXPECT_EQ(context[0]["text"].get<std::string>().find("postgres") != std::string::npos, true);
  EXPECT_EQ(ask("retrieve_relevant_context", {{"query", "  "}}),
            "reject Failed to retrieve context: Cannot embed empty text");

  EXPECT_EQ(json_of("store_meeting_summary",
                    {{"conversationId", "bulk-card"}, {"summary", "the summary"}})
                .get<std::string>()
                .size(),
            36U);
  // Finds the summary stored just above, the only one this suite stores.
  EXPECT_EQ(json_of("retrieve_summary_context", {{"query", "summary"}}).size(), 1U);
  // A limit of 0 hands over no entries but still counts the speaker's meetings: B1 spoke in one,
  // bulk-m.
  EXPECT_EQ(json_of("retrieve_speaker_history_preamble", {{"speakerId", "B1"}, {"limit", 0}}),
            Json::parse(R"({"entries":[],"meeting_count":1})"));
  EXPECT_EQ(json_of("get_speaker_history", {{"speakerId", "B1"}}).size(), 1U);
  // Has to come after the reads above, which depend on the rows of this meeting.
  EXPECT_EQ(json_of("clear_meeting_rag_data", {{"meetingId", "bulk-m"}}),
            "Cleared RAG data for meeting: bulk-m");
  // Clearing a speaker who has no rows succeeds like any other clear.
  EXPECT_EQ(json_of("clear_speaker_rag_data", {{"speakerId", "nobody"}}),
            "Cleared RAG data for speaker: nobody");
  EXPECT_EQ(json_of("get_meeting_conversations", {{"meetingId", "bulk-m"}}), Json::array());
}

TEST_F(RagCommands, IntentFromTheBackEnd) {
  const std::string path = "/api/ai/intent/classify";
  EXPECT_EQ(json_of("identify_intent", {{"text", "What did we decide about pricing?"}}),
            "decision_query");
  EXPECT_EQ(server_->requests_for(path).back().header("authorization"), "Bearer dev-access-token");
  // The text is the only field sent.
  EXPECT_EQ(Json::parse(server_->requests_for(path).back().body),
            Json::parse(R"({"text":"What did we decide about pricing?"})"));
  server_->queue("POST", path, {.body = R"({"intent":"DECISION_QUERY"})"});
  // The label must match exactly. Capitals make it unknown, and an unknown label becomes
  // general_chat.
  EXPECT_EQ(json_of("identify_intent", {{"text", "anything at all"}}), "general_chat");
  server_->queue("POST", path, {.body = R"({"intent":"decision"})"});
  // The short form "decision" is not accepted from the back end, although a user's provider may
  // use it, as the next test shows.
  EXPECT_EQ(json_of("identify_intent", {{"text", "anything at all"}}), "general_chat");
  server_->queue("POST", path, {.status = 401, .body = "expired"});
  // A 401 does not reach the interface as an error; the command still answers with a label.
  EXPECT_EQ(json_of("identify_intent", {{"text", "we need to call them"}}), "action_request");
  server_->queue("POST", path, {.body = "not json"});
  EXPECT_EQ(json_of("identify_intent", {{"text", "we decided it"}}), "general_chat");
  const std::size_t before = server_->requests_for(path).size();
  EXPECT_EQ(json_of("identify_intent", {{"text", " ab "}}), "general_chat");
  // Trimmed, the text has two characters. It is answered without asking the back end, so the
  // number of requests stays the same.
  EXPECT_EQ(server_->requests_for(path).size(), before);
}

TEST_F(RagCommands, IntentFromTheUsersProvider) {
  const std::string path = "/provider/classify";
  // {{API_KEY}} is filled from the variable api_key, so letter case does not matter, and {{TEXT}}
  // is filled with the text to classify.
  const std::string url = server_->base_url() + path + "?k={{API_KEY}}&t={{TEXT}}";
  // The default body, answered in the chat-completion shape.
  server_->queue("POST", path, {.body = R"({"choices":[{"message":{"content":" Decision "}}]})"});
  // The answer " Decision " is accepted: spaces and capitals are ignored, and the short word maps
  // to decision_query.
  EXPECT_EQ(json_of("identify_intent",
                    {{"text", "what was it"},
                     {"customProvider",
                      {{"url", url},
                       {"headers", {{"Authorization", "Bearer {{API_KEY}}"}, {"X-N", 5}}},
                       {"variables", {{"api_key", "sk-1"}, {"n", 3}}}}}}),
            "decision_query");
  const devserver::Request sent = server_->requests_for(path).back();
  EXPECT_EQ(sent.query("k"), "sk-1");
  // The spaces survive the trip, so the text was encoded when it was put into the address.
  EXPECT_EQ(sent.query("t"), "what was it");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-1");
  // The header's value was the number 5. Values that are not strings are left out, and the request
  // is still sent.
  EXPECT_EQ(sent.header("x-n"), std::nullopt);
  const Json body = Json::parse(sent.body);
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>(), rag::intent::intent_system_prompt);
  // Pins the length of the prompt, so that an accidental edit to it fails here.
  EXPECT_EQ(rag::intent::intent_system_prompt.size(), 1216U);
  EXPECT_EQ(body["messages"][1], Json::parse(R"({"role":"user","content":"what was it"})"));
  // The default body has fixed settings for a short, steady answer that comes in one piece.
  EXPECT_EQ(body["temperature"], 0.1);
  EXPECT_EQ(body["max_tokens"], 10);
  EXPECT_EQ(body["stream"], false);

  // A template with its own conversation and a path to the label.
  server_->queue("POST", path, {.body = R"({"out":{"labels":["x","action"]}})"});
  // The path walks into the answer: "out", then "labels", then "[+1]", which is the second element
  // as counting starts at 0. That is "action", which maps to action_request.
  EXPECT_EQ(json_of("identify_intent",
                    {{"text", "file the report"},
                     {"customProvider",
                      {{"url", server_->base_url() + path},
                       {"body_template",
                        {{"model", "m-{{N}}"},
                         {"messages", {{{"role", "user"}, {"content", "Q: {{TEXT}}"}}}},
                         {"temperature", 0.9}}},
                       {"variables", {{"n", "7"}}},
                       {"response_content_path", "out.labels[+1]"}}}}),
            "action_request");
  const Json templated = Json::parse(server_->requests_for(path).back().body);
  EXPECT_EQ(templated["model"], "m-7");
  // The template brought one message. It ends up in the middle, with one put in front of it and
  // the plain text added after it.
  ASSERT_EQ(templated["messages"].size(), 3U);
  EXPECT_EQ(templated["messages"][1]["content"], "Q: file the report");
  EXPECT_EQ(templated["messages"][2]["content"], "file the report");
  // The template asked for 0.9, but the command's own value replaces it.
  EXPECT_EQ(templated["temperature"], 0.1);

  // Refused before sending: another scheme, a line break in a header.
  const std::size_t before = server_->requests_for(path).size();
  // With nothing sent, the label comes from the words of the text: "we need to go" reads as an
  // action request.
  EXPECT_EQ(json_of("identify_intent", {{"text", "we need to go"},
                                        {"customProvider", {{"url", "file:///etc/passwd"}}}}),
            "action_request");
  // The value would end its header line and start another, so the call is not made. This text
  // holds no hint of an intent and falls to general_chat.
  EXPECT_EQ(json_of("identify_intent", {{"text", "hello there"},
                                        {"customProvider",
                                         {{"url", server_->base_url() + path},
                                          {"headers", {{"X-A", "v\r\nX-B: injected"}}}}}}),
            "general_chat");
  EXPECT_EQ(server_->requests_for(path).size(), before);

  // A provider that stalls past the limit counts as a transport failure.
  server_->queue("POST", path, {.body = R"({"text":"query"})", .delay = std::chrono::seconds(11)});
  // The delay of 11 seconds is longer than the command waits. The label "query" in the late body
  // is not used, and the text itself decides, as with the refused address above.
  EXPECT_EQ(json_of("identify_intent", {{"text", "we need to wait"},
                                        {"customProvider", {{"url", server_->base_url() + path}}}}),
            "action_request");
}

}  // namespace

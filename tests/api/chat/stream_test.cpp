// The chat stream through the application's router against the devserver
// stand-in: the request, the events and the result, cancellation at each wait,
// broken streams and piece boundaries.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_world.h"
#include "core/json.h"

namespace {

using chat_test::eventually;
using chat_test::Heard;
using chat_test::World;
using namespace std::chrono_literals;

// One id can serve all the tests because each World has its own registry.
constexpr std::string_view stream_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view chat_path = "/api/ai/chat/stream";

// Both arguments are pasted in as they are: the question must already be valid inside a JSON
// string, and extra must begin with a comma. For example, a question Q with the extra
// ,"mode":"sales" ends the payload in "userMessage":"Q","mode":"sales"}.
std::string ask(std::string_view question, std::string_view extra = "") {
  return fmt::format(R"({{"requestId":"{}","userMessage":"{}"{}}})", stream_id, question, extra);
}

std::string cancel_payload() { return fmt::format(R"({{"requestId":"{}"}})", stream_id); }

// Builds one complete content event, with the text quoted and escaped by append_string. Tests
// below cut the result by position, relying on the six characters of "data: " at its start and the
// two newlines at its end.
std::string delta(std::string_view text) {
  std::string line = R"(data: {"choices":[{"delta":{"content":)";
  core::json::append_string(line, text);
  return line + "}}]}\n\n";
}

// Scripts a reply sent piece by piece, each piece with its own delay. The end matters as much as
// the pieces: close finishes the body, reset breaks the connection, and stall leaves it open so
// that something else has to end the call.
devserver::Scripted streamed(std::vector<devserver::Piece> pieces,
                             devserver::StreamEnd end = devserver::StreamEnd::close,
                             int status = 200) {
  devserver::Scripted answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  answer.stream = std::move(pieces);
  answer.stream_end = end;
  return answer;
}

std::vector<std::string> names(const std::vector<Heard>& events) {
  std::vector<std::string> out;
  for (const Heard& e : events) out.push_back(e.name);
  return out;
}

TEST(chat_stream, a_question_yields_metadata_paced_chunks_and_completion) {
  World world;
  world.env.store(world.env.signed_in());
  // Nothing is queued for the chat path, so the devserver answers with its built-in text, which
  // quotes the question.
  const std::string answer = world.call("chat_stream_response", ask("What was decided?"));
  ASSERT_TRUE(answer.starts_with("json \"This answer comes from the local stand-in")) << answer;
  const std::vector<Heard> events = world.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().name, "chat_stream_metadata");
  EXPECT_EQ(events.front().payload,
            fmt::format(R"({{"requestId":"{}","metadata":{{"model":"stand-in",)"
                        R"("source":"local-stand-in"}}}})",
                        stream_id));
  EXPECT_EQ(events.back().name, "chat_stream_complete");
  EXPECT_EQ(events.back().payload, fmt::format(R"({{"requestId":"{}"}})", stream_id));
  // Starts after the metadata and stops before the completion, so neither may appear a second time
  // in between.
  for (std::size_t i = 1; i + 1 < events.size(); ++i)
    EXPECT_EQ(events[i].name, "chat_stream_chunk");
  // The result is every chunk joined, and says what was asked.
  std::string joined;
  // chunk_text() returns decoded text, so it is encoded as JSON again before it is compared with
  // the router's answer.
  core::json::append_string(joined, world.chunk_text());
  EXPECT_EQ(answer, "json " + joined);
  EXPECT_NE(answer.find("You asked: \\\"What was decided?\\\""), std::string::npos);

  const auto sent = world.env.server().requests_for(chat_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + *world.env.stored()->backend_access_token);
  // Arguments that were not given are sent as null instead of being left out, and the keys are in
  // alphabetical order. The request id stays on this side and is not part of the body.
  EXPECT_EQ(sent[0].body,
            R"({"action":null,"attached_files":null,"context_intent":null,)"
            R"("context_message_count":null,"context_plan":null,"conversation_id":null,)"
            R"("custom_mode_prompt":null,"custom_system_prompt":null,"evidence_pack":null,)"
            R"("history":null,"image_base64":null,"is_operation_chat":null,"meeting_mode":null,)"
            R"("mode":null,"output_language":null,"provider":null,"relevant_context":null,)"
            R"("response_context":null,"screen_context":null,"speaker_id":null,)"
            R"("speaker_name":null,"system_prompt":null,"transcript":null,)"
            R"("transcript_revision":null,"unified_meeting_context":null,)"
            R"("user_message":"What was decided?","user_profile":null})");
  // The id was released: it may be used again.
  EXPECT_TRUE(world.call("chat_stream_response", ask("Again?")).starts_with("json "));
}

TEST(chat_stream, every_argument_reaches_the_body_unchanged) {
  World world;
  world.env.store(world.env.signed_in());
  world.env.server().queue("POST", std::string(chat_path), streamed({}));
  const std::string extra =
      R"(,"systemPrompt":"","imageBase64":["a","b"],"history":"[1]","mode":"sales",)"
      R"("meetingMode":"m","customModePrompt":"c","speakerName":"Ann","speakerId":"s1",)"
      R"("transcript":"t\u00e9","relevantContext":"r","screenContext":"sc",)"
      R"("contextIntent":"ci","contextPlan":"cp","evidencePack":"e","attachedFiles":"[]",)"
      R"("unifiedMeetingContext":true,"customSystemPrompt":"csp","isOperationChat":false,)"
      R"("action":"a","outputLanguage":"de","conversationId":"conv","responseContext":{"k":1},)"
      R"("transcriptRevision":"7","contextMessageCount":3,"userProfile":null)";
  EXPECT_EQ(world.call("chat_stream_response", ask("Q", extra)), "json \"\"");
  const auto sent = world.env.server().requests_for(chat_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].body,
      "{\"action\":\"a\",\"attached_files\":\"[]\",\"context_intent\":\"ci\","
      "\"context_message_count\":3,\"context_plan\":\"cp\",\"conversation_id\":\"conv\","
      "\"custom_mode_prompt\":\"c\",\"custom_system_prompt\":\"csp\",\"evidence_pack\":\"e\","
      "\"history\":\"[1]\",\"image_base64\":[\"a\",\"b\"],\"is_operation_chat\":false,"
      "\"meeting_mode\":\"m\",\"mode\":\"sales\",\"output_language\":\"de\",\"provider\":null,"
      "\"relevant_context\":\"r\",\"response_context\":{\"k\":1},\"screen_context\":\"sc\","
      "\"speaker_id\":\"s1\",\"speaker_name\":\"Ann\",\"system_prompt\":\"\","
      "\"transcript\":\"t\xC3\xA9\",\"transcript_revision\":\"7\","
      "\"unified_meeting_context\":true,\"user_message\":\"Q\",\"user_profile\":null}");
  // A stream without content still completes.
  EXPECT_EQ(names(world.events()), std::vector<std::string>{"chat_stream_complete"});
}

TEST(chat_stream, argument_errors_and_refusals_send_nothing) {
  World world;
  struct Case {
    std::string payload;
    std::string answer;
  };
  // No user is signed in for any row, so the argument and id errors also show that those checks
  // come before the token is asked for. Only the last row gets as far as the login.
  const Case cases[] = {
      {ask("Q", R"(,"contextMessageCount":-1)"),
       "reject invalid args `contextMessageCount` for command `chat_stream_response`: "
       "invalid value: integer `-1`, expected u64"},
      {ask("Q", R"(,"contextMessageCount":2.5)"),
       "reject invalid args `contextMessageCount` for command `chat_stream_response`: "
       "invalid type: floating point `2.5`, expected u64"},
      {ask("Q", R"(,"history":["a"])"),
       "reject invalid args `history` for command `chat_stream_response`: "
       "invalid type: sequence, expected a string"},
      {R"({"requestId":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
       "reject command chat_stream_response missing required key userMessage"},
      {R"({"requestId":"not-a-uuid","userMessage":"Q"})", "reject Invalid chat request id"},
      // Signed out: the token's own text.
      {ask("Q"), "reject Not logged in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(world.call("chat_stream_response", c.payload), c.answer);
  }
  EXPECT_TRUE(world.env.server().requests_for(chat_path).empty());
  EXPECT_TRUE(world.events().empty());
  // A call refused for want of a login must not keep its id, or the next attempt would be told
  // that the request is already active.
  EXPECT_EQ(world.registry->active(), 0u);
  EXPECT_EQ(world.call("cancel_chat_stream_response", R"({"requestId":"x"})"),
            "reject Invalid chat request id");
}

TEST(chat_stream, refused_statuses_give_the_back_ends_text_and_no_event) {
  World world;
  world.env.store(world.env.signed_in());
  struct Case {
    devserver::Scripted reply;
    std::string answer;
  };
  // An error status can also arrive with a body in pieces. Both must be read, 20 ms apart, before
  // the message can say "upstream failed".
  devserver::Scripted streamed_500 =
      streamed({{"upstream ", {}}, {"failed", 20ms}}, devserver::StreamEnd::close, 500);
  streamed_500.headers = {{"Content-Type", "text/plain"}};
  // A JSON body whose "error" is a string gives exactly that string. Anything else, such as the
  // number 7 or plain text, is quoted in full after the status.
  const Case cases[] = {
      {{.status = 401, .body = R"({"error":"Token expired","code":"x"})"}, "reject Token expired"},
      {{.status = 500, .headers = {{"Content-Type", "text/plain"}}, .body = "boom"},
       "reject Server error (500 Internal Server Error): boom"},
      {{.status = 502, .body = R"({"error":7})"},
       R"(reject Server error (502 Bad Gateway): {"error":7})"},
      {streamed_500, "reject Server error (500 Internal Server Error): upstream failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    world.env.server().queue("POST", std::string(chat_path), c.reply);
    EXPECT_EQ(world.call("chat_stream_response", ask("Q")), c.answer);
  }
  EXPECT_TRUE(world.events().empty());
}

TEST(chat_stream, broken_streams) {
  World world;
  world.env.store(world.env.signed_in());
  // The read error names the full request URL, so the expected text is built from the port this
  // server got.
  const std::string url = world.env.server().base_url() + std::string(chat_path);

  // A malformed line between two good ones is skipped.
  world.env.server().queue(
      "POST", std::string(chat_path),
      streamed({{delta("one "), {}}, {"data: {not json}\n\n", 20ms}, {delta("two"), 20ms}}));
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "json \"one two\"");

  // A reset after some content: the read error, no completion.
  world.env.server().queue(
      "POST", std::string(chat_path),
      streamed({{delta("partial"), {}}, {"", 100ms}}, devserver::StreamEnd::reset));
  // Events from the previous stream are still in the list, so the new ones are counted from here.
  // The empty piece queued above puts 100 ms between the content and the reset, because a reset
  // can discard data the client has not read yet.
  const std::size_t before = world.events().size();
  const std::string reset = world.call("chat_stream_response", ask("Q"));
  // Only the start of the message is compared; the rest is left open because it carries the detail
  // of the underlying failure.
  EXPECT_TRUE(reset.starts_with("reject Stream error: request or response body error for url (" +
                                url + "): "))
      << reset;
  const std::vector<Heard> events = world.events();
  // "partial" is a single word and so a single chunk. One new event therefore means that the
  // failed stream sent no completion.
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().name, "chat_stream_chunk");

  // A line that never ends passes the 1 MiB bound.
  world.env.server().queue(
      "POST", std::string(chat_path),
      streamed({{"data: " + std::string(1024 * 1024, 'x'), {}}}, devserver::StreamEnd::stall));
  // The prefix "data: " adds 6 bytes to the 1048576, and no newline follows. The connection stays
  // open, so it is the bound that ends the call and not the end of the stream.
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")),
            "reject Stream error: stream line longer than 1048576 bytes");

  // Nobody listening at the address.
  world.env.server().stop();
  // Comes last because the server is gone from here on. A failed connection has its own text,
  // unlike the timeout or a break in the middle of a stream.
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")),
            "reject [NETWORK] Couldn't reach the server. Please check your internet connection.");
}

TEST(chat_stream, piece_boundaries_do_not_change_the_answer) {
  World world;
  world.env.store(world.env.signed_in());
  const std::string cafe = delta("caf\xC3\xA9!");
  // find() gives the position of 0xC3, and one more puts the cut between the two bytes of the
  // character.
  const std::size_t split_in_char = cafe.find("\xC3") + 1;
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string answer;  // JSON text of the result
  };
  // substr(6) removes "data: " from a delta, and size() - 2 drops its two newlines, so a row can
  // supply its own. The [DONE] rows pin a fine distinction: the rest of the same piece is ignored,
  // so "b" is lost, but a later piece is still read, so "c" is added to give "ac".
  const Case cases[] = {
      {"line split",
       {delta("Hello world").substr(0, 20), delta("Hello world").substr(20)},
       "\"Hello world\""},
      {"inside data: prefix", {"da", "ta", ": " + delta("x").substr(6)}, "\"x\""},
      {"inside a UTF-8 character",
       {cafe.substr(0, split_in_char), cafe.substr(split_in_char)},
       "\"caf\xC3\xA9!\""},
      {"CR LF and blanks",
       {"  " + delta("a").substr(0, delta("a").size() - 2) + "\r\n\r\n"},
       "\"a\""},
      {"data: without the space", {"data:" + delta("no").substr(6), delta("yes")}, "\"yes\""},
      {"[DONE] then a line in the same piece",
       {delta("a") + "data: [DONE]\n" + delta("b")},
       "\"a\""},
      {"[DONE] then a line in a later piece",
       {delta("a") + "data: [DONE]\n", delta("c")},
       "\"ac\""},
      {"comments and events", {": hi\nevent: message\nid: 3\n" + delta("z")}, "\"z\""},
      {"metadata that is not an object",
       {"data: {\"brisvale_metadata\":\"s\"}\n", "data: {\"brisvale_metadata\":null}\n",
        "data: {\"choices\":[]}\n", "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n"},
       "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<devserver::Piece> pieces;
    // The 30 ms delay keeps the pieces apart on the wire; sent back to back, they could reach the
    // reader as one and no boundary would be tested.
    for (const std::string& p : c.pieces) pieces.push_back({p, 30ms});
    world.env.server().queue("POST", std::string(chat_path), streamed(std::move(pieces)));
    // The World is shared by the cases, so its event list keeps growing and each case looks only
    // at what was added after this point.
    const std::size_t before = world.events().size();
    EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "json " + c.answer);
    const std::vector<Heard> events = world.events();
    EXPECT_EQ(events.back().name, "chat_stream_complete");
    // Checks the new events except the final completion. For the row with metadata that is not an
    // object, this means no metadata event was sent for a string or null.
    for (std::size_t i = before; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].name, "chat_stream_chunk");
    }
  }
}

TEST(chat_stream, one_delta_is_emitted_word_by_word) {
  World world;
  world.env.store(world.env.signed_in());
  // One data line carries both metadata and content, which fixes their order: the metadata event
  // goes out before the first word.
  world.env.server().queue(
      "POST", std::string(chat_path),
      streamed({{"data: {\"brisvale_metadata\":{\"k\":1},\"choices\":[{\"delta\":{\"content\":"
                 "\"Hello there friend\"}}]}\n",
                 {}}}));
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "json \"Hello there friend\"");
  std::vector<std::string> payloads;
  for (const Heard& e : world.events()) payloads.push_back(e.name + " " + e.payload);
  const std::string req = fmt::format(R"("requestId":"{}")", stream_id);
  // The text is cut after each space, so "Hello " and "there " keep theirs and the chunks join to
  // the original text without any repair.
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          "chat_stream_metadata {" + req + ",\"metadata\":{\"k\":1}}",
                          "chat_stream_chunk {" + req + ",\"chunk\":\"Hello \"}",
                          "chat_stream_chunk {" + req + ",\"chunk\":\"there \"}",
                          "chat_stream_chunk {" + req + ",\"chunk\":\"friend\"}",
                          "chat_stream_complete {" + req + "}",
                      }));
}

// --- cancellation at each of the four waits -------------------------------------

TEST(chat_stream_cancel, while_the_token_is_fetched) {
  World world;
  // The stored token has expired: the command waits for a refresh that stalls.
  world.env.store(world.env.signed_in(0s));
  world.env.server().queue("POST", "/api/auth/refresh", {.status = 500, .delay = 60s});
  auto reply = world.start("chat_stream_response", ask("Q"));
  // Seeing the refresh request proves that the command has reached the token wait. Cancelling
  // earlier could hit the start instead and would test the early cancel.
  ASSERT_TRUE(
      eventually([&] { return !world.env.server().requests_for("/api/auth/refresh").empty(); }));
  EXPECT_EQ(world.call("cancel_chat_stream_response", cancel_payload()), "json null");
  EXPECT_EQ(reply->wait(), "reject Chat request cancelled");
  EXPECT_TRUE(world.events().empty());
  // The cancel must end the command here, before the question itself is sent.
  EXPECT_TRUE(world.env.server().requests_for(chat_path).empty());
}

TEST(chat_stream_cancel, while_the_request_is_sent) {
  World world;
  world.env.store(world.env.signed_in());
  world.env.server().queue("POST", std::string(chat_path), {.status = 200, .delay = 60s});
  auto reply = world.start("chat_stream_response", ask("Q"));
  // The server has the request but holds its reply back for 60 s, so the cancel falls in the wait
  // for the response head.
  ASSERT_TRUE(eventually([&] { return !world.env.server().requests_for(chat_path).empty(); }));
  EXPECT_EQ(world.call("cancel_chat_stream_response", cancel_payload()), "json null");
  EXPECT_EQ(reply->wait(), "reject Chat request cancelled");
  EXPECT_TRUE(world.events().empty());
}

TEST(chat_stream_cancel, while_waiting_for_the_next_piece_completes_with_the_partial_answer) {
  World world;
  world.env.store(world.env.signed_in());
  world.env.server().queue("POST", std::string(chat_path),
                           streamed({{delta("So far"), {}}}, devserver::StreamEnd::stall));
  auto reply = world.start("chat_stream_response", ask("Q"));
  // Both words must be out before the cancel. After only one, it could land in the pause between
  // words, where a cancel rejects the call instead of completing it.
  ASSERT_TRUE(world.wait_for_events(2));  // "So ", "far"
  EXPECT_EQ(world.call("cancel_chat_stream_response", cancel_payload()), "json null");
  // A cancel at this wait counts as a normal end: the caller gets the text so far, and a
  // completion event follows.
  EXPECT_EQ(reply->wait(), "json \"So far\"");
  EXPECT_EQ(
      names(world.events()),
      (std::vector<std::string>{"chat_stream_chunk", "chat_stream_chunk", "chat_stream_complete"}));
  // The id's entry is gone; a late cancel records it for the next start.
  EXPECT_EQ(world.registry->active(), 0u);
  EXPECT_EQ(world.call("cancel_chat_stream_response", cancel_payload()), "json null");
  // The previous call had already finished when the second cancel came, so that cancel was
  // remembered and now refuses a new request under the same id.
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "reject Chat request cancelled");
}

TEST(chat_stream_cancel, during_a_pause_between_words_fails_without_completion) {
  World world;
  world.env.store(world.env.signed_in());
  std::string words;
  // Twenty words leave many pauses after the first chunk, so the cancel has a pause to interrupt.
  for (int i = 0; i < 20; ++i) words += "word ";
  world.env.server().queue("POST", std::string(chat_path), streamed({{delta(words), {}}}));
  // The hook runs on the emitting thread before emit() returns, so the cancel is in place before
  // the pause after the first word begins. That thread is held until the cancel is answered;
  // World's runtime has two threads, which leaves one free should the cancel need a worker.
  world.on_event([&](const Heard& heard) {
    if (heard.name == "chat_stream_chunk") {
      (void)world.call("cancel_chat_stream_response", cancel_payload());
    }
  });
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "reject Chat request cancelled");
  // One chunk out of twenty and no completion: unlike a cancel between pieces, this one discards
  // the partial answer.
  EXPECT_EQ(names(world.events()), std::vector<std::string>{"chat_stream_chunk"});
}

TEST(chat_stream_cancel, early_cancel_refuses_the_start) {
  World world;
  world.env.store(world.env.signed_in());
  EXPECT_EQ(world.call("cancel_chat_stream_response", cancel_payload()), "json null");
  // This start uses up the remembered cancel, which is why the same question goes through at the
  // end of the test.
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "reject Chat request cancelled");
  EXPECT_TRUE(world.env.server().requests_for(chat_path).empty());
  EXPECT_TRUE(world.call("chat_stream_response", ask("Q")).starts_with("json "));
}

TEST(chat_stream, a_second_call_under_a_running_id_is_refused) {
  World world;
  world.env.store(world.env.signed_in());
  // The stalled stream keeps the first call running and its id taken for as long as the test
  // needs.
  world.env.server().queue("POST", std::string(chat_path),
                           streamed({{delta("first"), {}}}, devserver::StreamEnd::stall));
  auto first = world.start("chat_stream_response", ask("Q"));
  // "first" is one word, so a single event shows that the first call is under way and waiting for
  // its next piece.
  ASSERT_TRUE(world.wait_for_events(1));
  EXPECT_EQ(world.call("chat_stream_response", ask("Q")), "reject Chat request is already active");
  EXPECT_EQ(world.call("cancel_chat_stream_response", cancel_payload()), "json null");
  // The refused second call must leave the first untouched: the cancel still reaches it, and it
  // completes with the text it had received.
  EXPECT_EQ(first->wait(), "json \"first\"");
}

}  // namespace

// Health checks, meeting feedback and the fixed-answer commands through the
// application's router against the devserver stand-in.
#include <gtest/gtest.h>

#include <string>

#include "api/chat/chat_world.h"

namespace {

using chat_test::World;
using namespace std::chrono_literals;

// Signing in and stopping the server change the world for every later line, so the order matters:
// signed-out checks, then signed-in replies, then the dead server.
TEST(health, backend_and_speech_to_text) {
  World world;
  EXPECT_EQ(world.call("check_backend_health", "{}"), "json null");
  world.env.server().queue("GET", "/health", {.status = 204});
  EXPECT_EQ(world.call("check_backend_health", "{}"), "json null");
  // The rejection carries the status and its reason phrase but not the body, so "down" must not
  // show up.
  world.env.server().queue("GET", "/health", {.status = 503, .body = "down"});
  EXPECT_EQ(world.call("check_backend_health", "{}"),
            "reject Backend health check failed (status 503 Service Unavailable)");
  EXPECT_FALSE(world.env.server().requests_for("/health").back().header("Authorization"));

  // Signed out: the back-end check still works, the speech check reports why.
  const std::string signed_out = world.call("check_stt_health", "{}");
  // Unlike the back-end check, this command resolves even on failure: the cause goes into `reason`
  // beside `ok: false`.
  EXPECT_EQ(signed_out, R"(json {"ok":false,"reason":"Auth failed: Not logged in"})");

  world.env.store(world.env.signed_in());
  struct Case {
    devserver::Scripted reply;
    std::string answer;
  };
  const std::string url = world.env.server().base_url() + "/api/ai/stt/health";
  // A missing reason becomes null, unknown keys are dropped and "yes" is not coerced to a boolean.
  // The parse error quotes the request URL, so that answer is built from the running server's base
  // URL. The x delimiter is needed where the text itself holds `)"`, which would end a plain raw
  // string early.
  const Case cases[] = {
      {{.body = R"({"ok":true})"}, R"(json {"ok":true,"reason":null})"},
      {{.body = R"({"ok":false,"reason":"warming up","extra":1})"},
       R"(json {"ok":false,"reason":"warming up"})"},
      {{.status = 502},
       R"x(json {"ok":false,"reason":"STT health check failed (status 502 Bad Gateway)"})x"},
      {{.body = R"({"ok":"yes"})"},
       R"x(json {"ok":false,"reason":"Failed to parse STT health response: error decoding )x"
       R"x(response body for url ()x" +
           url + R"x(): invalid type: string \"yes\", expected a boolean"})x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    world.env.server().queue("GET", "/api/ai/stt/health", c.reply);
    EXPECT_EQ(world.call("check_stt_health", "{}"), c.answer);
  }
  EXPECT_EQ(world.env.server().requests_for("/api/ai/stt/health").back().header("Authorization"),
            "Bearer " + *world.env.stored()->backend_access_token);

  // From here nothing answers: the back-end check rejects with the [NETWORK] text, while the
  // speech check still resolves and reports it as its reason.
  world.env.server().stop();
  EXPECT_TRUE(world.call("check_backend_health", "{}").starts_with("reject [NETWORK] "));
  EXPECT_EQ(world.call("check_stt_health", "{}"),
            R"x(json {"ok":false,"reason":"[NETWORK] Couldn't reach the server. Please check )x"
            R"x(your internet connection."})x");
}

TEST(feedback, body_statuses_and_argument_errors) {
  World world;
  EXPECT_EQ(world.call("submit_meeting_feedback", R"({"conversationId":"c1"})"),
            "reject Not logged in");
  world.env.store(world.env.signed_in());
  // Only conversationId is needed; the ratings and the comment may be left out.
  EXPECT_EQ(world.call("submit_meeting_feedback", R"({"conversationId":"c1"})"), "json null");
  // 0 and 255 are the ends of the accepted range, and 0 must stay distinct from a rating that was
  // not given.
  EXPECT_EQ(world.call("submit_meeting_feedback",
                       R"({"conversationId":"c2","helpfulness":0,"speed":255,"comment":"ok"})"),
            "json null");
  const auto sent = world.env.server().requests_for("/api/ai/feedback");
  // Three calls were made but two arrived: the signed-out one was rejected before any request.
  ASSERT_EQ(sent.size(), 2u);
  // Omitted values are sent as explicit nulls, the scores are nested under `ratings`, and
  // conversationId goes out as conversation_id.
  EXPECT_EQ(sent[0].body, R"({"comment":null,"conversation_id":"c1","ratings":{"accuracy":null,)"
                          R"("helpfulness":null,"relevance":null,"speed":null}})");
  EXPECT_EQ(sent[1].body, R"({"comment":"ok","conversation_id":"c2","ratings":{"accuracy":null,)"
                          R"("helpfulness":0,"relevance":null,"speed":255}})");

  // Each text is spliced into the JSON unquoted, so 256 is one past the top, -1 below the bottom,
  // 4.5 not whole, and the last one arrives as a string.
  for (const std::string bad : {"256", "-1", "4.5", "\"5\""}) {
    const std::string got =
        world.call("submit_meeting_feedback", R"({"conversationId":"c","speed":)" + bad + "}");
    EXPECT_TRUE(
        got.starts_with("reject invalid args `speed` for command `submit_meeting_feedback`: "))
        << got;
  }
  // Still two, so the bad arguments were refused before anything was sent.
  EXPECT_EQ(world.env.server().requests_for("/api/ai/feedback").size(), 2u);

  struct Case {
    devserver::Scripted reply;
    std::string answer;
  };
  // A JSON `error` text is shown alone; an HTML body is shown as it is behind the status. On
  // success the body is not parsed, so "whatever" with 201 still gives null.
  const Case cases[] = {
      {{.status = 404, .body = R"({"error":"No such meeting"})"}, "reject No such meeting"},
      {{.status = 500, .headers = {{"Content-Type", "text/html"}}, .body = "<html>x</html>"},
       "reject Server error (500 Internal Server Error): <html>x</html>"},
      {{.status = 201, .body = "whatever"}, "json null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    world.env.server().queue("POST", "/api/ai/feedback", c.reply);
    EXPECT_EQ(world.call("submit_meeting_feedback", R"({"conversationId":"c"})"), c.answer);
  }
}

TEST(fixed_answers, never_touch_the_network) {
  World world;
  const std::string deprecated = "reject APP_ENDPOINT is deprecated. Use backend API instead.";
  EXPECT_EQ(world.call("get_activity", R"({"x":1})"), deprecated);
  // An empty prompt is a valid string and gets the usual answer. The next two calls show that
  // arguments are checked first: a wrong type and a missing key each give their own error instead
  // of the deprecation text.
  EXPECT_EQ(world.call("create_system_prompt", R"({"userPrompt":""})"), deprecated);
  EXPECT_EQ(world.call("create_system_prompt", R"({"userPrompt":3})"),
            "reject invalid args `userPrompt` for command `create_system_prompt`: invalid type: "
            "integer `3`, expected a string");
  EXPECT_EQ(world.call("create_system_prompt", "{}"),
            "reject command create_system_prompt missing required key userPrompt");
  EXPECT_EQ(world.call("fetch_models", R"({"any":true})"), "json []");
  // Counts requests to every path, so it covers all the calls above.
  EXPECT_TRUE(world.env.server().requests().empty());
}

}  // namespace

namespace {

TEST(transcribe_audio, decodes_uploads_and_reads_the_reply) {
  World world;
  // The raw literal leaves `\n` for the JSON parser, which turns it into one byte of value 10 at
  // offset 4. The world is signed out, yet the decoding error comes back, so decoding runs before
  // the sign-in check.
  EXPECT_EQ(world.call("transcribe_audio", R"({"audioBase64":"UklG\nRg=="})"),
            "reject Failed to decode audio data: Invalid symbol 10, offset 4.");
  // Once the audio decodes, failures no longer reject; they resolve with `success: false` and an
  // `error`.
  EXPECT_EQ(world.call("transcribe_audio", R"({"audioBase64":"UklGRg=="})"),
            R"(json {"success":false,"transcription":null,"error":"Auth failed: Not logged in"})");
  world.env.store(world.env.signed_in());
  // The surrounding white space and the data URL prefix are dropped before decoding, leaving
  // UklGRg==, the four bytes of "RIFF".
  EXPECT_EQ(
      world.call("transcribe_audio", R"({"audioBase64":" data:audio/wav;base64,UklGRg==\n"})"),
      R"(json {"success":true,"transcription":"(local stand-in, no speech recognition) )"
      R"(received 4 bytes of audio","error":null})");
  const auto sent = world.env.server().requests_for("/api/ai/stt/transcribe");
  ASSERT_EQ(sent.size(), 1u);
  // Matching on through the line break and dashes after RIFF shows that the part ends right after
  // the four bytes, without having to know the boundary text.
  EXPECT_NE(
      sent[0].body.find("Content-Disposition: form-data; name=\"file\"; "
                        "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\nRIFF\r\n--"),
      std::string::npos);
  struct Case {
    devserver::Scripted reply;
    std::string answer;
  };
  // Text from JSON keeps its spaces, while a plain-text reply loses its final newline. Empty text
  // is an error, but JSON whose `text` is not a string is handed over whole as the transcription.
  const Case cases[] = {
      {{.body = R"({"text":"  hello there "})"},
       R"(json {"success":true,"transcription":"  hello there ","error":null})"},
      {{.body = R"({"text":""})"},
       R"(json {"success":false,"transcription":null,"error":"Empty transcription"})"},
      {{.headers = {{"Content-Type", "text/plain"}}, .body = "plain words\n"},
       R"(json {"success":true,"transcription":"plain words","error":null})"},
      {{.body = R"({"text":7})"},
       R"(json {"success":true,"transcription":"{\"text\":7}","error":null})"},
      {{.status = 401, .body = "nope"},
       R"x(json {"success":false,"transcription":null,"error":"Transcription failed (401 Unauthorized): nope"})x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    world.env.server().queue("POST", "/api/ai/stt/transcribe", c.reply);
    // Empty audio decodes to zero bytes and is still uploaded, so each call reaches its queued
    // reply.
    EXPECT_EQ(world.call("transcribe_audio", R"({"audioBase64":""})"), c.answer);
  }
  EXPECT_TRUE(world.env.stored().has_value());  // a 401 signs nobody out
}

}  // namespace

namespace {

TEST(understand_image, through_the_router) {
  World world;
  // An image of white space alone is refused before the sign-in check; the next call, with a real
  // value, gets as far as that check.
  EXPECT_EQ(world.call("understand_image_mcp", R"({"imageBase64":"  \n","prompt":"x"})"),
            "reject Empty image_base64");
  EXPECT_EQ(world.call("understand_image_mcp", R"({"imageBase64":"AAAA","prompt":"x"})"),
            "reject Not logged in");
  world.env.store(world.env.signed_in());
  // The white space only matters for the emptiness test: " AAAA" is sent untrimmed and counted as
  // 5 characters. An empty prompt is accepted.
  EXPECT_EQ(world.call("understand_image_mcp", R"({"imageBase64":" AAAA","prompt":""})"),
            R"(json {"description":"The local stand-in cannot see images; it received 5 )"
            R"(characters of base64 and the prompt \"\"."})");
  EXPECT_EQ(world.env.server().requests_for("/api/ai/image/analyze").back().body,
            R"({"image_base64":" AAAA","prompt":""})");
  struct Case {
    devserver::Scripted reply;
    std::string answer;
  };
  // A description keeps its outer spaces, but one made of spaces alone counts as empty. Failures
  // show the JSON `error` text if there is one, otherwise the raw body, both behind the status.
  const Case cases[] = {
      {{.body = R"({"description":"  a cat ","x":1})"}, R"(json {"description":"  a cat "})"},
      {{.body = R"({"description":"  "})"}, "reject Image analyze returned empty description"},
      {{.status = 413, .body = R"({"error":"too big"})"},
       "reject Image analyze failed (413 Payload Too Large): too big"},
      {{.status = 500, .body = "oops"},
       "reject Image analyze failed (500 Internal Server Error): oops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    world.env.server().queue("POST", "/api/ai/image/analyze", c.reply);
    EXPECT_EQ(world.call("understand_image_mcp", R"({"imageBase64":"AAAA","prompt":"p"})"),
              c.answer);
  }
  // A missing description is a parse failure, not an empty description. Just the start is
  // compared, leaving out the decoder's details.
  world.env.server().queue("POST", "/api/ai/image/analyze", {.body = "{}"});
  EXPECT_TRUE(world.call("understand_image_mcp", R"({"imageBase64":"AAAA","prompt":"p"})")
                  .starts_with("reject Failed to parse image-analyze response: error decoding"));
}

}  // namespace

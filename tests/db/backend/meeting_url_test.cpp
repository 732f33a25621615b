// The speech-to-text address built from the back-end base URL, and the reading
// of the back end's meeting-start reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/backend/commands.h"
#include "db/backend/types.h"

namespace {

// The address is built by plain text replacement, not by parsing the URL.
TEST(stt_stream_url, swaps_the_scheme_and_appends_the_stream_path) {
  struct Case {
    std::string base;
    std::string url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/api/ai/stt/stream"},
      {"https://api.brisvale.test", "wss://api.brisvale.test/api/ai/stt/stream"},
      {"https://api.brisvale.test/", "wss://api.brisvale.test/api/ai/stt/stream"},
      {"http://h:9/base//", "ws://h:9/base/api/ai/stt/stream"},
      {"https://h/x?a=1", "wss://h/x?a=1/api/ai/stt/stream"},
      // Only the first occurrence of each scheme is replaced.
      {"http://h/http://x", "ws://h/http://x/api/ai/stt/stream"},
      {"ftp://h", "ftp://h/api/ai/stt/stream"},
      {"", "/api/ai/stt/stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(db::backend::commands::stt_stream_url(c.base), c.url);
  }
}

TEST(MeetingSession, reads_the_three_required_keys) {
  using db::backend::types::MeetingSession;
  struct Case {
    std::string body;
    std::optional<MeetingSession> session;  // none: refused
  };
  // Key order does not matter and unknown keys are ignored. A missing key, a repeated key, a
  // number in place of a string, an array and an empty body are all refused.
  const Case cases[] = {
      {R"({"meeting_id":"m1","meeting_session_token":"t","expires_at":"2026-01-01T00:00:00Z"})",
       MeetingSession{"m1", "t", "2026-01-01T00:00:00Z"}},
      {R"({"expires_at":"e","extra":[1],"meeting_session_token":"t","meeting_id":"m1"})",
       MeetingSession{"m1", "t", "e"}},
      {R"({"meeting_id":"m1","meeting_session_token":"t"})", std::nullopt},
      {R"({"meeting_id":"m1","meeting_id":"m2","meeting_session_token":"t","expires_at":"e"})",
       std::nullopt},
      {R"({"meeting_id":7,"meeting_session_token":"t","expires_at":"e"})", std::nullopt},
      {R"(["m1","t","e"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Result<MeetingSession> read = core::json::read_text<MeetingSession>(c.body);
    // An assert, so that the comparison below does not read a value that is not there.
    ASSERT_EQ(read.has_value(), c.session.has_value()) << (read ? "" : read.error());
    if (c.session) {
      EXPECT_EQ(*read, *c.session);
    }
  }
  // The error names the missing key.
  EXPECT_EQ(core::json::read_text<MeetingSession>(R"({"meeting_id":"m1",)"
                                                  R"("meeting_session_token":"t"})"),
            error("missing field `expires_at`"));
}

}  // namespace

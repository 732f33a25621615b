#include "mcp/mcp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(image_analyze_failure, reason_from_the_error_record_or_the_whole_body) {
  struct Case {
    std::string name;
    int status;
    std::optional<std::string> body;
    std::string text;
  };
  const Case cases[] = {
      {"error record", 400, R"({"error":"Image too large"})",
       "Image analyze failed (400 Bad Request): Image too large"},
      {"error record with more members", 422, R"({"detail":[],"error":"bad prompt"})",
       "Image analyze failed (422 Unprocessable Entity): bad prompt"},
      {"error is null", 500, R"({"error":null})",
       R"(Image analyze failed (500 Internal Server Error): {"error":null})"},
      {"no error member", 500, R"({"message":"x"})",
       R"(Image analyze failed (500 Internal Server Error): {"message":"x"})"},
      {"error given twice", 400, R"({"error":"a","error":"b"})",
       R"(Image analyze failed (400 Bad Request): {"error":"a","error":"b"})"},
      {"empty body", 502, "", "Image analyze failed (502 Bad Gateway): "},
      {"unreadable body", 504, std::nullopt, "Image analyze failed (504 Gateway Timeout): "},
      {"HTML page", 502, "<h1>Bad Gateway</h1>",
       "Image analyze failed (502 Bad Gateway): <h1>Bad Gateway</h1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mcp::image_analyze_failure(
                  c.status, c.body ? std::optional<std::string_view>(*c.body) : std::nullopt),
              c.text);
  }
}

}  // namespace

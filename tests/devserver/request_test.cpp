/*
 * Checks how a request's query parameters and headers are looked up, on requests built in memory,
 * so no server is started. One helper makes a GET request from a target string; a table of targets
 * then goes through the query lookup, and a short header list through the header lookup. Both
 * lookups answer an optional, which keeps a missing entry apart from an empty one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "devserver/devserver.h"

namespace {

devserver::Request with_target(std::string target) {
  devserver::Request r;
  r.method = "GET";
  // Without a '?', find gives npos and substr takes the whole target. This must run before target
  // is moved from.
  r.path = target.substr(0, target.find('?'));
  r.target = std::move(target);
  return r;
}

TEST(devserver_request, query_parameters) {
  struct Case {
    std::string_view target;
    std::string_view name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"/a?port=7878&state=s", "port", "7878"},
      {"/a?port=7878&state=s", "state", "s"},
      {"/a?port=7878&state=s", "missing", std::nullopt},
      {"/a", "port", std::nullopt},
      {"/a?", "port", std::nullopt},
      {"/a?x=%41%2b%2F", "x", "A+/"},
      {"/a?x=a+b", "x", "a b"},
      {"/a?x=", "x", ""},
      {"/a?x", "x", ""},
      {"/a?x=1&x=2", "x", "1"},      // the first wins
      {"/a?x=%zz%4", "x", "%zz%4"},  // malformed escapes stay
      {"/a?%73tate=encoded-name", "state", "encoded-name"},
      {"/a?xx=1", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::string(c.name));
    EXPECT_EQ(with_target(std::string(c.target)).query(c.name), c.value);
  }
}

TEST(devserver_request, header_names_ignore_case) {
  devserver::Request r = with_target("/");
  r.headers = {{"Authorization", "Bearer a"}, {"X-Twice", "1"}, {"x-twice", "2"}};
  EXPECT_EQ(r.header("authorization"), std::optional<std::string>("Bearer a"));
  EXPECT_EQ(r.header("AUTHORIZATION"), std::optional<std::string>("Bearer a"));
  EXPECT_EQ(r.header("x-twice"), std::optional<std::string>("1"));
  EXPECT_EQ(r.header("Authorizatio"), std::nullopt);
}

}  // namespace

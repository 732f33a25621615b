// Serving the app scheme: the fallback chain, content types and the policy
// header, on a fixture table and on the embedded bundle.
#include "app_context/detail/serving.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_context/bundle.h"
#include "app_context/context.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using app_context::detail::serve;
using platform::desktop::Asset;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A table whose content is each file's own path; "broken" files fail to read,
// as a stream that does not decompress does.
struct FixtureTable {
  std::map<std::string, bool, std::less<>> files;  // path -> readable

  std::optional<std::vector<std::uint8_t>> read(std::string_view path) const {
    const auto it = files.find(path);
    if (it == files.end() || !it->second) return std::nullopt;
    return std::vector<std::uint8_t>(path.begin(), path.end());
  }
};

std::optional<Asset> serve_fixture(const FixtureTable& table, std::string_view request) {
  return serve(
      request, [&table](std::string_view path) { return table.read(path); },
      [](std::string_view document) { return "policy of " + std::string(document); });
}

std::optional<std::string> header(const Asset& asset, std::string_view name) {
  for (const auto& [key, value] : asset.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(Serve, fallback_chain) {
  const FixtureTable table{{{"/index.html", true},
                            {"/splash.html", true},
                            {"/docs/index.html", true},
                            {"/guide", true},
                            {"/guide.html", true},
                            {"/broken.html", false},
                            {"/assets/app.js", true}}};
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"index", "/index.html"},    // through the ".html" attempt
      {"splash", "/splash.html"},  // through the ".html" attempt
      {"/splash", "/splash.html"},
      {"docs", "/docs/index.html"},  // through the "/index.html" attempt
      {"guide", "/guide"},           // the path itself comes first
      {"summary", "/index.html"},    // client-side routes load the interface
      {"/summary", "/index.html"},
      {"profile/settings", "/index.html"},
      {"broken", "/index.html"},  // a file that does not decode is missing
      {"broken.html", "/index.html"},
      {"assets/app.js", "/assets/app.js"},
      {"assets/missing.js", "/index.html"},  // never "not found" while index.html is there
      {"assets/app.js/", "/index.html"},
      {"ASSETS/APP.JS", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto asset = serve_fixture(table, c.request);
    ASSERT_TRUE(asset.has_value()) << c.request;
    EXPECT_EQ(as_text(asset->body), c.served) << c.request;
  }
}

TEST(Serve, nothing_when_even_the_entry_document_is_missing) {
  EXPECT_FALSE(serve_fixture({{{"/splash.html", true}}}, "summary").has_value());
  EXPECT_FALSE(serve_fixture({{{"/index.html", false}}}, "").has_value());
  EXPECT_EQ(as_text(serve_fixture({{{"/splash.html", true}}}, "splash")->body), "/splash.html");
}

TEST(Serve, content_types_and_the_policy_header_of_documents) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/splash.html", "text/html; charset=utf-8"},
      {"/assets/index-AbCdEf12.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker-AbCdEf12.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index-AbCdEf12.css", "text/css; charset=utf-8"},
      {"/Icon Yellow.svg", "image/svg+xml"},
      {"/brisvale_logo.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/assets/KaTeX_Main-Regular.woff", "font/woff"},
      {"/assets/KaTeX_Main-Regular.woff2", "font/woff2"},
      {"/assets/KaTeX_Main-Regular.ttf", "font/ttf"},
      {"/LOGO.PNG", "image/png"},
      {"/notes.unknown", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
  };
  FixtureTable table;
  for (const auto& c : cases) table.files.emplace(c.path, true);
  for (const auto& c : cases) {
    const auto asset = serve_fixture(table, c.path);
    ASSERT_TRUE(asset.has_value()) << c.path;
    EXPECT_EQ(asset->mime_type, c.type) << c.path;
    const bool document = std::string_view(c.path).ends_with(".html");
    EXPECT_EQ(
        header(*asset, "Content-Security-Policy"),
        document ? std::optional<std::string>("policy of " + std::string(c.path)) : std::nullopt)
        << c.path;
    EXPECT_EQ(asset->headers.size(), document ? 1u : 0u) << c.path;
  }
}

// The same chain on the embedded bundle, through the context's asset source.
TEST(AssetSource, serves_the_embedded_bundle) {
  const app_context::Context context = app_context::generate();
  const platform::desktop::AssetSource source = context.asset_source();
  const std::string index = test_support::read_file(fs::path(BRISVALE_UI_DIST) / "index.html");
  ASSERT_FALSE(index.empty());
  for (const char* request : {"", "/", "/summary", "summary", "profile", "index", "index.html",
                              "assets/no-such-module.js"}) {
    const auto asset = source(request);
    ASSERT_TRUE(asset.has_value()) << request;
    EXPECT_EQ(as_text(asset->body), index) << request;
    EXPECT_EQ(asset->mime_type, "text/html; charset=utf-8");
    EXPECT_EQ(header(*asset, "Content-Security-Policy"), context.document_policy("index.html"))
        << request;
  }
  for (const app_context::StoredFile& file : app_context::stored_files()) {
    if (!file.path.ends_with(".js")) continue;
    const auto asset = source(file.path.substr(1));
    ASSERT_TRUE(asset.has_value()) << file.path;
    EXPECT_EQ(as_text(asset->body),
              test_support::read_file(fs::path(BRISVALE_UI_DIST) / file.path.substr(1)));
    EXPECT_EQ(asset->mime_type, "text/javascript; charset=utf-8");
    EXPECT_TRUE(asset->headers.empty()) << file.path;
  }
}

TEST(AssetSource, outlives_its_context) {
  platform::desktop::AssetSource source;
  {
    const app_context::Context context = app_context::generate();
    source = context.asset_source();
  }
  const auto asset = source("");
  ASSERT_TRUE(asset.has_value());
  EXPECT_FALSE(asset->headers.empty());
}

}  // namespace

// The build-time generator (tools/embed_bundle) on small fixture folders: the
// table it writes, the streams in its blob (checked with the brotli tool), the
// digests (checked with openssl) and that an unchanged input rewrites nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using test_support::command_output;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::string quote(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run_tool(const fs::path& dist, const fs::path& out) {
  return command_output(std::string("'") + BRISVALE_EMBED_BUNDLE + "' --dist " + quote(dist) +
                        " --out " + quote(out) + " --quality 5 --jobs 2 2>&1");
}

std::string digest_of(const fs::path& file) {
  return "'sha256-" +
         command_output("openssl dgst -sha256 -binary " + quote(file) + " | base64 -w0") + "'";
}

// Undoes the generator's string literals (plain characters and \ooo escapes).
std::string unescape(const std::string& literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      out += static_cast<char>(std::stoi(literal.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += literal[i];
    }
  }
  return out;
}

struct Record {
  std::string path;
  std::size_t offset;
  std::size_t stored;
  std::size_t raw;
};

std::vector<Record> records_of(const std::string& table) {
  std::vector<Record> out;
  static const std::regex row(R"re(\{"((?:[^"\\]|\\[0-7]{3})*)", (\d+)u, (\d+)u, (\d+)u\})re");
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
    out.push_back(
        {unescape((*it)[1]), std::stoul((*it)[2]), std::stoul((*it)[3]), std::stoul((*it)[4])});
  }
  return out;
}

class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dist() / "assets" / "sub");
    write_file(dist() / "index.html",
               "<!doctype html><html><head>\n"
               "<script>var a = 1;</script>\n"
               "<SCRIPT type=\"module\">b()</SCRIPT>\n"
               "<script type=\"module\" crossorigin src=\"/assets/x.js\"></script>\n"
               "<script data-src=\"x\">c()</script>\n"
               "<scripted>not a script</scripted>\n"
               "</head><body><div id=\"root\"></div></body></html>\n");
    write_file(dist() / "splash.html", "<html><body>no scripts</body></html>\n");
    write_file(dist() / "assets" / "x.js", "export const x = 1;\n");
    write_file(dist() / "assets" / "sub" / "y.mjs", "export const y = 2;\n");
    write_file(dist() / "assets" / "z.css", "body { color: red }\n");
    write_file(dist() / "Icon Yellow.svg", "<svg/>");
    write_file(dist() / "a?b\"c.txt", "odd name");
    write_file(dist() / "empty.txt", "");
  }

  fs::path dist() const { return dir_.path() / "dist"; }
  fs::path out() const { return dir_.path() / "out"; }
  fs::path table_path() const { return out() / "app_context" / "bundle_table.inc"; }

  TempDir dir_;
};

TEST_F(EmbedTool, tables_every_file_sorted_with_a_stream_the_brotli_tool_decodes) {
  ASSERT_NE(run_tool(dist(), out()).find("embed_bundle: 8 files"), std::string::npos);
  const std::string table = read_file(table_path());
  const std::string blob = read_file(out() / "bundle.bin");
  const std::vector<Record> records = records_of(table);

  std::vector<std::string> paths;
  for (const Record& r : records) paths.push_back(r.path);
  const std::vector<std::string> expected = {
      "/Icon Yellow.svg", "/a?b\"c.txt", "/assets/sub/y.mjs", "/assets/x.js",
      "/assets/z.css",    "/empty.txt",  "/index.html",       "/splash.html"};
  EXPECT_EQ(paths, expected);

  std::size_t next = 0;
  for (const Record& r : records) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.offset, next);  // streams back to back, in table order
    next = r.offset + r.stored;
    ASSERT_LE(next, blob.size());
    const fs::path stream = dir_.path() / "stream.br";
    write_file(stream, blob.substr(r.offset, r.stored));
    const std::string original = read_file(dist() / fs::path(r.path).relative_path());
    EXPECT_EQ(command_output("brotli -d -c " + quote(stream)), original);
    EXPECT_EQ(r.raw, original.size());
  }
  EXPECT_EQ(next, blob.size());
  EXPECT_NE(table.find("bundle_blob_size = " + std::to_string(blob.size()) + "u;"),
            std::string::npos);
}

TEST_F(EmbedTool, digests_of_script_files_and_inline_scripts) {
  run_tool(dist(), out());
  const std::string table = read_file(table_path());

  const std::size_t scripts_at =
      table.find("std::array<std::string_view, 2> bundle_script_digests");
  ASSERT_NE(scripts_at, std::string::npos) << table;
  const std::string script_section =
      table.substr(scripts_at, table.find("}};", scripts_at) - scripts_at);
  // Every .js and .mjs file, in path order; nothing else.
  const std::string y = digest_of(dist() / "assets" / "sub" / "y.mjs");
  const std::string x = digest_of(dist() / "assets" / "x.js");
  EXPECT_LT(script_section.find(y), script_section.find(x));
  EXPECT_NE(script_section.find(x), std::string::npos);

  // The inline scripts without a src attribute, in document order, hashed over
  // exactly their text.
  std::vector<std::string> inline_digests;
  for (const char* body : {"var a = 1;", "b()", "c()"}) {
    const fs::path file = dir_.path() / "inline.js";
    write_file(file, body);
    inline_digests.push_back(digest_of(file));
  }
  const std::size_t inline_at =
      table.find("std::array<InlineScriptDigest, 3> bundle_inline_script_digests");
  ASSERT_NE(inline_at, std::string::npos) << table;
  const std::string inline_section = table.substr(inline_at);
  std::size_t at = 0;
  for (const std::string& digest : inline_digests) {
    const std::size_t found = inline_section.find("{\"/index.html\", \"" + digest + "\"}", at);
    ASSERT_NE(found, std::string::npos) << digest << "\n" << inline_section;
    at = found;
  }
}

TEST_F(EmbedTool, an_unchanged_input_rewrites_nothing_and_a_change_is_picked_up) {
  run_tool(dist(), out());
  const auto blob_time = fs::last_write_time(out() / "bundle.bin");
  const auto table_time = fs::last_write_time(table_path());
  const std::string table = read_file(table_path());

  run_tool(dist(), out());
  EXPECT_EQ(fs::last_write_time(out() / "bundle.bin"), blob_time);
  EXPECT_EQ(fs::last_write_time(table_path()), table_time);
  EXPECT_EQ(read_file(table_path()), table);

  write_file(dist() / "assets" / "x.js", "export const x = 2;\n");
  run_tool(dist(), out());
  EXPECT_NE(read_file(table_path()), table);
  EXPECT_NE(read_file(table_path()).find(digest_of(dist() / "assets" / "x.js")), std::string::npos);
  // The cache keeps one stream per file of the current input, none for the old x.js.
  std::size_t cached = 0;
  for (const auto& entry : fs::directory_iterator(out() / "cache")) {
    (void)entry;
    ++cached;
  }
  EXPECT_EQ(cached, 8u);
}

TEST_F(EmbedTool, fails_without_an_interface_build) {
  const std::string output = run_tool(dir_.path() / "missing", out());
  EXPECT_NE(output.find("is not a folder"), std::string::npos) << output;
  EXPECT_NE(output.find("<exit status"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(table_path()));
}

}  // namespace

/*
 * Checks how this program's server entry gets into the desktop client's JSON config while the rest
 * of the file is kept. The tests climb through the layers: with_brisvale merges text without
 * touching a file, config_dirs finds the folder from the environment, write_config merges and
 * replaces the file in each folder, and add_to_claude_desktop checks token and program path before
 * that work. A result is either the value or the message for the user, so the expected messages
 * and the expected entry are shared constants. File tests use temporary folders; the command tests
 * also set process-wide server configuration and must reset it.
 */
#include "mcp_server/claude_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/runtime.h"
#include "mcp_server/server.h"
#include "support/files.h"

namespace {

namespace cd = mcp_server::claude_desktop;
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// This path and the token below are spelled out again in the expected JSON texts, so a change here
// has to be made there too.
constexpr const char* program = "/usr/bin/brisvale";
constexpr const char* token = "bmcp_k3y";

// The entry alone, as written into a file that had none.
constexpr const char* only_entry = R"({
  "mcpServers": {
    "brisvale": {
      "args": [
        "--mcp-stdio"
      ],
      "command": "/usr/bin/brisvale",
      "env": {
        "BRISVALE_MCP_TOKEN": "bmcp_k3y"
      }
    }
  }
})";

// The texts the interface shows, as the user reads them.
constexpr std::string_view not_a_token = "That is not a Brisvale token.";
constexpr std::string_view not_installed =
    "Claude Desktop was not found on this computer. Install it, open it once, then try again.";
constexpr std::string_view not_json =
    "Claude Desktop's config file is not valid JSON; fix or delete it, then try again.";
constexpr std::string_view not_object = "Claude Desktop's config file is not a JSON object.";
constexpr std::string_view servers_not_object =
    "\"mcpServers\" in Claude Desktop's config is not an object.";

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky, so comparing with 0600 also proves those three are unset. If stat fails, the zeroed
// struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777U;
}

TEST(claude_desktop_config, empty_or_white_space_text_starts_from_an_empty_object) {
  // Empty text is not valid JSON, so it has to be caught before parsing. The last text is the
  // ideographic space, three bytes in UTF-8, so a test for ASCII white space alone would not do.
  for (const char* text : {"", " \n\t\r ", "\u3000"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cd::with_brisvale(text, program, token), std::string(only_entry));
  }
}

TEST(claude_desktop_config, other_servers_and_settings_are_kept_with_sorted_keys) {
  // The existing entry for this program has a cwd and other arguments. It is replaced as a whole,
  // not merged, so neither may survive. Keys are sorted at every level, while arrays keep their
  // order.
  const std::string current = R"({"theme":"dark","mcpServers":{
    "zeta":{"command":"/opt/zeta","args":[],"env":{}},
    "brisvale":{"command":"/old/brisvale","args":["--old"],"cwd":"/tmp"},
    "alpha":{"command":"npx","args":["-y","alpha-server"]}},
    "city":"Zürich","count":3,"flag":false,"none":null})";
  EXPECT_EQ(cd::with_brisvale(current, program, token), std::string(R"({
  "city": "Zürich",
  "count": 3,
  "flag": false,
  "mcpServers": {
    "alpha": {
      "args": [
        "-y",
        "alpha-server"
      ],
      "command": "npx"
    },
    "brisvale": {
      "args": [
        "--mcp-stdio"
      ],
      "command": "/usr/bin/brisvale",
      "env": {
        "BRISVALE_MCP_TOKEN": "bmcp_k3y"
      }
    },
    "zeta": {
      "args": [],
      "command": "/opt/zeta",
      "env": {}
    }
  },
  "none": null,
  "theme": "dark"
})"));
}

// Python's json module is a writer nobody here wrote: loaded and written again
// with two-space indentation, sorted keys and raw non-ASCII, our text must come
// back byte for byte.
TEST(claude_desktop_config, pretty_text_matches_an_independent_writer) {
  // Gathers what writers tend to differ on: negative numbers, empty containers, quotes,
  // backslashes, control characters and non-ASCII keys. In the raw string the backslashes reach
  // the parser as JSON escapes.
  const std::string current =
      R"({"b":[1,-2,[],{}],"a":{"é":"naïve \"q\" \\ \u0001 \t","日本":true},"mcpServers":{}})";
  const auto merged = cd::with_brisvale(current, "/home/u/Brisvale/brisvale", token);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  const TempDir dir;
  write_file(dir.file("in.json"), *merged);
  // Needs python3 on the path. The script writes with sys.stdout.write because print would add a
  // newline, and the merged text ends without one.
  const std::string python =
      "python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], "
      "encoding=\"utf-8\")), indent=2, sort_keys=True, ensure_ascii=False))' '" +
      dir.file("in.json").string() + "'";
  EXPECT_EQ(test_support::command_output(python), *merged);
}

TEST(claude_desktop_config, refused_texts) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // The first group breaks JSON syntax, including comments, trailing commas and a second value,
  // which lenient parsers let through. The second is valid JSON of the wrong kind. In the third,
  // an mcpServers that is null is refused, whereas a missing one is created, as the empty text
  // shows.
  const Case cases[] = {
      {"{", not_json},
      {"{\"a\":1,}", not_json},
      {"// comment\n{}", not_json},
      {"{} {}", not_json},
      {std::string(100'000, '['), not_json},  // nesting far too deep
      {"[]", not_object},
      {"\"text\"", not_object},
      {"null", not_object},
      {R"({"mcpServers":[]})", servers_not_object},
      {R"({"mcpServers":null})", servers_not_object},
      {R"({"mcpServers":"brisvale"})", servers_not_object},
  };
  for (const Case& c : cases) {
    // Shortened so that a failure does not print the 100,000 brackets.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto merged = cd::with_brisvale(c.text, program, token);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), c.error);
  }
}

TEST(claude_desktop_folders, the_claude_folder_of_the_config_folder_when_it_is_a_folder) {
  const TempDir dir;
  const fs::path config = dir.path() / "config";
  fs::create_directories(config);
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", config.string()}};
  EXPECT_TRUE(cd::config_dirs(env).empty());

  // Existence is not enough: a plain file of that name must not count as the folder.
  write_file(config / "Claude", "not a folder");
  EXPECT_TRUE(cd::config_dirs(env).empty());

  fs::remove(config / "Claude");
  fs::create_directories(dir.path() / "elsewhere");
  // A link to a folder does count, and the answer is the path of the link, not of its target.
  fs::create_directory_symlink(dir.path() / "elsewhere", config / "Claude");
  EXPECT_EQ(cd::config_dirs(env), std::vector<fs::path>{config / "Claude"});

  // Without XDG_CONFIG_HOME: ~/.config.
  core::env::FakeEnv home{{"HOME", dir.path().string()}};
  EXPECT_TRUE(cd::config_dirs(home).empty());
  fs::create_directories(dir.path() / ".config" / "Claude");
  EXPECT_EQ(cd::config_dirs(home), std::vector<fs::path>{dir.path() / ".config" / "Claude"});
}

// Members are initialized in the order of their declaration, so dir has to stand before folder,
// which is built from it. The constructor's body runs after both.
class ClaudeFolder : public ::testing::Test {
 protected:
  ClaudeFolder() { fs::create_directories(folder); }
  Result<std::uint64_t> write() { return cd::write_config({folder}, program, token); }
  fs::path file() const { return folder / "claude_desktop_config.json"; }
  // Has to match the name write_config uses. If the two drifted apart, the checks that no
  // temporary file is left would pass without checking anything.
  fs::path temporary() const { return folder / "claude_desktop_config.json.brisvale-tmp"; }

  TempDir dir;
  fs::path folder = dir.path() / "Claude";
};

TEST_F(ClaudeFolder, missing_file_is_created_private_with_the_entry_alone) {
  // The answer is the number of folders written.
  EXPECT_EQ(write(), 1U);
  EXPECT_EQ(read_file(file()), only_entry);
  EXPECT_EQ(mode_of(file()), 0600U);  // it holds the token
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(ClaudeFolder, existing_configuration_keeps_its_content_and_a_new_token_replaces_the_old) {
  write_file(file(), R"({"mcpServers":{"other":{"command":"x"}},"globalShortcut":"Ctrl+Space"})");
  ::chmod(file().c_str(), 0644);
  // The first write adds the entry beside the existing server; the second finds its own entry and
  // must replace the token without adding a second one.
  ASSERT_EQ(write(), 1U);
  ASSERT_EQ(cd::write_config({folder}, program, "bmcp_new"), 1U);
  EXPECT_EQ(read_file(file()), R"({
  "globalShortcut": "Ctrl+Space",
  "mcpServers": {
    "brisvale": {
      "args": [
        "--mcp-stdio"
      ],
      "command": "/usr/bin/brisvale",
      "env": {
        "BRISVALE_MCP_TOKEN": "bmcp_new"
      }
    },
    "other": {
      "command": "x"
    }
  }
})");
  // The old file's 0644 is not carried over, since the new content holds the token.
  EXPECT_EQ(mode_of(file()), 0600U);
}

TEST_F(ClaudeFolder, a_leftover_temporary_file_is_overwritten) {
  // Longer than the new text, so a write that did not truncate would leave a tail of x. Opening an
  // existing file does not change its mode either, so the 0666 set below would remain unless the
  // mode is set explicitly.
  write_file(temporary(), std::string(5000, 'x'));
  ::chmod(temporary().c_str(), 0666);
  EXPECT_EQ(write(), 1U);
  EXPECT_EQ(read_file(file()), only_entry);
  EXPECT_EQ(mode_of(file()), 0600U);
}

TEST_F(ClaudeFolder, refused_configuration_is_left_untouched) {
  struct Case {
    std::string content;
    std::string_view error;
  };
  const Case cases[] = {
      {"{\"mcpServers\": {\"x\": ", not_json},
      {"[{\"mcpServers\": {}}]", not_object},
      {"{\"mcpServers\": [\"x\"]}", servers_not_object},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(file(), c.content);
    const auto written = write();
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), c.error);
    // Both checks matter: the user's text is unchanged, and the refusal came without leaving a
    // temporary file behind.
    EXPECT_EQ(read_file(file()), c.content);
    EXPECT_FALSE(fs::exists(temporary()));
  }
}

TEST_F(ClaudeFolder, unreadable_configuration_is_refused_with_the_reason) {
  // A folder in the file's place makes reading fail for any user, even root, which removing read
  // permission would not. The system's own reason has to appear in the message.
  fs::create_directory(file());
  const auto in_place_of_file = write();
  ASSERT_FALSE(in_place_of_file.has_value());
  EXPECT_EQ(in_place_of_file.error(), "Could not read Claude Desktop's config: Is a directory");

  fs::remove(file());
  // The byte E9 would open a three-byte sequence in UTF-8, but a quote follows, so the text is
  // invalid. Replacing such bytes while merging would alter the user's data, hence the refusal.
  write_file(file(), "{\"name\":\"caf\xe9\"}");  // Latin-1, not UTF-8
  const auto latin1 = write();
  ASSERT_FALSE(latin1.has_value());
  EXPECT_TRUE(latin1.error().starts_with("Could not read Claude Desktop's config: "))
      << latin1.error();
  EXPECT_EQ(read_file(file()), "{\"name\":\"caf\xe9\"}");
}

TEST_F(ClaudeFolder, failed_write_keeps_the_old_file_and_never_follows_a_link) {
  const std::string old = R"({"mcpServers":{}})";
  write_file(file(), old);

  // Blocks the temporary file, so the write fails before the real config is replaced.
  fs::create_directory(temporary());
  const auto blocked = write();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Could not write Claude Desktop's config: Is a directory");
  EXPECT_EQ(read_file(file()), old);
  // The path has to be free again, or creating the link below would throw.
  fs::remove(temporary());

  // A link in the temporary file's place is not written through.
  const fs::path outside = dir.path() / "outside.txt";
  write_file(outside, "keep");
  fs::create_symlink(outside, temporary());
  // If the link were followed, the config with its token would end up in outside.txt. The write
  // has to fail instead, with both files as they were.
  const auto linked = write();
  ASSERT_FALSE(linked.has_value());
  EXPECT_TRUE(linked.error().starts_with("Could not write Claude Desktop's config: "))
      << linked.error();
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_EQ(read_file(file()), old);
}

TEST(claude_desktop_write, no_folder_means_claude_desktop_is_not_installed) {
  // An empty list is an error and not a count of 0, so the user learns that nothing was set up.
  const auto written = cd::write_config({}, program, token);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), not_installed);
}

TEST(claude_desktop_write, first_failing_folder_ends_the_work_and_earlier_ones_keep_their_file) {
  const TempDir dir;
  const fs::path good = dir.path() / "a";
  const fs::path bad = dir.path() / "b";
  fs::create_directories(good);
  fs::create_directories(bad);
  write_file(bad / "claude_desktop_config.json", "[]");
  // Folders are handled in the order given and nothing is rolled back: the first keeps its new
  // entry although the call as a whole reports an error.
  const auto written = cd::write_config({good, bad}, program, token);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), not_object);
  EXPECT_EQ(read_file(good / "claude_desktop_config.json"), only_entry);
  // The count is of writes, not of distinct folders, so the same folder given twice counts as 2.
  // It also shows that writing over an existing entry succeeds.
  EXPECT_EQ(cd::write_config({good, good}, program, token), 2U);
}

// The command as the interface calls it, with the process's program path set
// through the server's configuration.
class ClaudeCommand : public ::testing::Test {
 protected:
  ClaudeCommand() { fs::create_directories(claude); }
  // The configuration belongs to the process, so without this reset later tests would see the path
  // set by run().
  ~ClaudeCommand() override { mcp_server::server::configure({}); }

  Result<std::uint64_t> run(std::string token_text, const fs::path& exe) {
    // Has to come before the spawn, since the command takes the program path from this
    // configuration and not as an argument.
    mcp_server::server::configure({.executable = exe});
    return core::async::runtime()
        .spawn(cd::add_to_claude_desktop(std::move(token_text), env))
        .wait();
  }

  TempDir dir;
  fs::path claude = dir.path() / "Claude";
  // Points at the parent of claude, since the folder name is appended to the config folder.
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", dir.path().string()}};
};

TEST_F(ClaudeCommand, writes_the_program_path_and_answers_one) {
  EXPECT_EQ(run("bmcp_k3y", "/usr/bin/brisvale"), 1U);
  EXPECT_EQ(read_file(claude / "claude_desktop_config.json"), only_entry);
}

TEST_F(ClaudeCommand, refusals_come_before_any_file_is_read_or_written) {
  // A broken file shows that no refusal below ever reached it.
  write_file(claude / "claude_desktop_config.json", "{broken");
  struct Case {
    std::string token;
    fs::path exe;
    std::string_view error;
  };
  // The prefix is compared exactly: another case or a leading space is refused, not corrected. The
  // two launcher cases have a good token, so only their program path can be the cause.
  const Case cases[] = {
      {"", "/usr/bin/brisvale", not_a_token},
      {"bmcp", "/usr/bin/brisvale", not_a_token},
      {"BMCP_k3y", "/usr/bin/brisvale", not_a_token},
      {" bmcp_k3y", "/usr/bin/brisvale", not_a_token},
      {"bmcp_k3y", "/tmp/.mount_Brisv/usr/bin/brisvale", mcp_server::server::launcher_warning},
      {"bmcp_k3y", "/media/usb/brisvale", mcp_server::server::launcher_warning},
      {"x", "/media/usb/brisvale", not_a_token},  // the token is checked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + " " + c.exe.string());
    const auto answer = run(c.token, c.exe);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(read_file(claude / "claude_desktop_config.json"), "{broken");
  // Only the prefix is checked: the shortest such token passes to the file work.
  const auto shortest = run("bmcp_", "/usr/bin/brisvale");
  ASSERT_FALSE(shortest.has_value());
  EXPECT_EQ(shortest.error(), not_json);
}

TEST_F(ClaudeCommand, without_the_claude_folder_nothing_is_created) {
  // Works because the folder is still empty; fs::remove does not delete a folder with content.
  fs::remove(claude);
  const auto answer = run("bmcp_k3y", "/usr/bin/brisvale");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), not_installed);
  // A missing folder is taken as a sign that the client is not installed, so it must not be
  // created on the way.
  EXPECT_FALSE(fs::exists(claude));
}

}  // namespace

#include "shortcuts/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace sc = shortcuts::config;

struct ConfigFolder {
  test_support::TempDir home{"shortcuts-config"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", home.path().string()}};
  fs::path file() const { return home.path() / "io.brisvale.brisvale" / "shortcuts.json"; }
};

sc::ShortcutsConfig sample_config() {
  sc::ShortcutsConfig config;
  config.bindings = {{"toggle_window", {"toggle_window", "cmd+backslash", true}},
                     {"assist", {"assist", "cmd+shift+a", false}}};
  config.custom_actions = {nlohmann::json::parse(R"({"id":"x","label":"Say hi"})")};
  return config;
}

TEST(shortcut_config, writes_the_file_pretty_in_field_order_and_reads_it_back) {
  ConfigFolder folder;
  ASSERT_TRUE(sc::save(folder.file(), sample_config()).has_value());
  const std::string text = test_support::read_file(folder.file());
  EXPECT_EQ(text,
            "{\n"
            "  \"bindings\": {\n"
            "    \"assist\": {\n"
            "      \"action\": \"assist\",\n"
            "      \"key\": \"cmd+shift+a\",\n"
            "      \"enabled\": false\n"
            "    },\n"
            "    \"toggle_window\": {\n"
            "      \"action\": \"toggle_window\",\n"
            "      \"key\": \"cmd+backslash\",\n"
            "      \"enabled\": true\n"
            "    }\n"
            "  },\n"
            "  \"customActions\": [\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"label\": \"Say hi\"\n"
            "    }\n"
            "  ]\n"
            "}");
  const auto loaded = sc::load_persisted_shortcuts(folder.env);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->bindings, sample_config().bindings);
  EXPECT_EQ((*loaded)->custom_actions, sample_config().custom_actions);
  EXPECT_FALSE(fs::exists(folder.file().string() + ".tmp"));
}

TEST(shortcut_config, reading_rules) {
  struct Case {
    std::string name;
    std::string text;
    std::string error_end;  // empty: reads
  };
  const Case cases[] = {
      {"no customActions", R"({"bindings":{}})", ""},
      {"unknown keys ignored",
       R"({"bindings":{"a":{"action":"a","key":"k","enabled":true,"x":1}},"y":2})", ""},
      {"array forms", R"([{"a":["a","cmd+k",true]},[]])", ""},
      {"no bindings", R"({"customActions":[]})", "missing field `bindings`"},
      {"repeated key", R"({"bindings":{},"bindings":{}})", "duplicate field `bindings`"},
      {"binding without enabled", R"({"bindings":{"a":{"action":"a","key":"k"}}})",
       "missing field `enabled`"},
      {"short binding array", R"({"bindings":{"a":["a","k"]}})", ""},
      {"not JSON", "{", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigFolder folder;
    fs::create_directories(folder.file().parent_path());
    test_support::write_file(folder.file(), c.text);
    const auto loaded = sc::load_persisted_shortcuts(folder.env);
    const bool should_read =
        c.error_end.empty() && c.name != "short binding array" && c.name != "not JSON";
    ASSERT_EQ(loaded.has_value(), should_read) << (loaded ? "" : loaded.error());
    if (!should_read) {
      EXPECT_TRUE(loaded.error().starts_with("Failed to parse " + folder.file().string() + ": "))
          << loaded.error();
      if (!c.error_end.empty()) {
        EXPECT_TRUE(loaded.error().ends_with(c.error_end)) << loaded.error();
      }
    }
  }
}

TEST(shortcut_config, no_file_is_nothing_stored) {
  ConfigFolder folder;
  const auto loaded = sc::load_persisted_shortcuts(folder.env);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
}

TEST(shortcut_config, a_write_killed_part_way_leaves_the_previous_file_whole) {
  ConfigFolder folder;
  ASSERT_TRUE(sc::save(folder.file(), sample_config()).has_value());
  const std::string before = test_support::read_file(folder.file());

  // A child rewrites the file with a large configuration over and over and is
  // killed at some point of a write; whatever it was doing, the file holds one
  // whole configuration, never a mixture or a truncated text.
  sc::ShortcutsConfig big = sample_config();
  for (int i = 0; i < 4000; ++i) {
    big.bindings.emplace("custom_" + std::to_string(i), sc::ShortcutBinding{"c", "cmd+k", true});
  }
  const std::string big_text = sc::serialize(big);
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const char go = 1;
      (void)!::write(ready[1], &go, 1);
      for (;;) (void)sc::save(folder.file(), big);
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(2000 + round * 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string after = test_support::read_file(folder.file());
    EXPECT_TRUE(after == before || after == big_text)
        << "round " << round << " size " << after.size();
    const auto loaded = sc::load_persisted_shortcuts(folder.env);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
  }
}

}  // namespace

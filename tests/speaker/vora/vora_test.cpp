#include <dlfcn.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "speaker/vora/runtime.h"
#include "speaker/vora/session.h"
#include "support/files.h"

namespace speaker::vora {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

TEST(vora_switch, table) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const Case cases[] = {{std::nullopt, true}, {" Off ", false},   {"0", false}, {"no", false},
                        {"FALSE", false},     {"\toff\n", false}, {"1", true},  {"yes", true},
                        {"", true},           {"offline", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    core::env::FakeEnv env;
    if (c.value) env.set("BRISVALE_VORA", *c.value);
    EXPECT_EQ(enabled(env), c.on);
  }
}

TEST(vora_atten_lim_db, table) {
  struct Case {
    std::optional<std::string> value;
    float limit;
  };
  const Case cases[] = {{std::nullopt, 100.0f}, {"12", 12.0f},   {"12.5", 12.5f}, {"-3", -3.0f},
                        {" 12", 100.0f},        {"12 ", 100.0f}, {"abc", 100.0f}, {"", 100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    core::env::FakeEnv env;
    if (c.value) env.set("BRISVALE_VORA_ATTEN_LIM_DB", *c.value);
    EXPECT_EQ(atten_lim_db(env), c.limit);
  }
}

TEST(vora_candidate_roots, release_searches_only_the_installed_resources) {
  const Locator release{.working_dir = "/home/u", .executable = "/opt/b/bin/brisvale"};
  EXPECT_EQ(candidate_roots(release),
            (std::vector<fs::path>{"/opt/b/bin/resources", "/opt/b/bin/../resources"}));
  const Locator dev{
      .working_dir = "/src/b", .executable = "/src/b/build/debug/brisvale", .dev_build = true};
  EXPECT_EQ(candidate_roots(dev),
            (std::vector<fs::path>{"/src/b", "/src/b/resources", "/src/b/build/debug/resources",
                                   "/src/b/build/debug/../resources"}));
  EXPECT_TRUE(candidate_roots({}).empty());
}

// An installed program's folder: <dir>/brisvale with <dir>/resources/vora/...
struct Install {
  TempDir dir;
  core::env::FakeEnv env;
  RuntimeSlot slot;

  fs::path library() const { return dir.path() / "resources/vora/lib/libtarnel_nc.so"; }
  fs::path model() const { return dir.path() / "resources/vora/models" / model_name; }
  void put_library(const char* built = FAKE_TARNEL_NC) const {
    fs::create_directories(library().parent_path());
    fs::copy_file(built, library(), fs::copy_options::overwrite_existing);
  }
  void put_model() const {
    fs::create_directories(model().parent_path());
    test_support::write_file(model(), "bundle");
  }
  Locator locator(bool dev = false) const {
    return {.working_dir = dir.path() / "elsewhere",
            .executable = dir.path() / "brisvale",
            .dev_build = dev,
            .env = &env};
  }
  bool library_loaded() const {
    void* handle = ::dlopen(library().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  }
};

std::vector<float> filled(std::size_t n, float value) { return std::vector<float>(n, value); }

TEST(vora_session, frames_are_processed_whole_and_the_rest_waits) {
  Install install;
  install.put_library();
  install.put_model();
  const auto session = VoraSession::create(48000, "test", install.locator(), install.slot);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->frame_length(), 480u);

  // The fake scales by 100 dB / 200 = 0.5 and the output is clamped.
  EXPECT_EQ(session->process(filled(1000, 0.25f)), filled(960, 0.125f));
  EXPECT_EQ(session->process(filled(440, 3.0f)), [] {
    std::vector<float> out(40, 0.125f);
    out.resize(480, 1.0f);
    return out;
  }());
  std::deque<float> queue{9.0f};
  session->process_into(filled(479, 0.5f), queue);
  EXPECT_EQ(queue.size(), 1u);
  session->process_into(filled(1, 0.5f), queue);
  EXPECT_EQ(queue.size(), 481u);

  // reset drops what was waiting.
  EXPECT_TRUE(session->process(filled(100, 0.5f)).empty());
  session->reset();
  EXPECT_TRUE(session->process(filled(400, 0.5f)).empty());
  EXPECT_EQ(session->process(filled(80, 0.5f)).size(), 480u);
}

TEST(vora_session, stt_chunks_of_512) {
  Install install;
  install.put_library();
  install.put_model();
  // 20 kHz: 200-sample frames, so 600 samples come out processed at once.
  const auto session = VoraSession::create(20000, "stt", install.locator(), install.slot);
  ASSERT_NE(session, nullptr);
  const auto first = session->process_stt_chunks(filled(600, 0.5f));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], filled(512, 0.25f));
  // 88 kept; whole frames only: 400 more make 488, 200 more pass 512.
  EXPECT_TRUE(session->process_stt_chunks(filled(400, 0.5f)).empty());
  EXPECT_EQ(session->process_stt_chunks(filled(200, 0.5f)).size(), 1u);
}

TEST(vora_session, unavailable_runtime_table) {
  struct Case {
    std::string label;
    bool library;
    const char* built;
    bool model;
    std::uint32_t rate;
    std::optional<std::string> vora;
    bool library_stays_loaded;
  };
  const Case cases[] = {
      {"switched off", true, FAKE_TARNEL_NC, true, 16000, " Off ", false},
      {"no library", false, FAKE_TARNEL_NC, true, 16000, std::nullopt, false},
      {"no model", true, FAKE_TARNEL_NC, false, 16000, std::nullopt, false},
      {"an entry point missing", true, FAKE_TARNEL_NC_NO_RESET, true, 16000, std::nullopt, false},
      {"no session at 0 Hz", true, FAKE_TARNEL_NC, true, 0, std::nullopt, true},
      {"frame length 0", true, FAKE_TARNEL_NC, true, 12345, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install install;
    if (c.library) install.put_library(c.built);
    if (c.model) install.put_model();
    if (c.vora) install.env.set("BRISVALE_VORA", *c.vora);
    EXPECT_EQ(VoraSession::create(c.rate, "t", install.locator(), install.slot), nullptr);
    EXPECT_EQ(install.library_loaded(), c.library_stays_loaded);
  }
}

TEST(vora_session, a_failed_search_is_not_remembered) {
  Install install;
  EXPECT_EQ(VoraSession::create(16000, "t", install.locator(), install.slot), nullptr);
  install.put_library();
  install.put_model();
  EXPECT_NE(VoraSession::create(16000, "t", install.locator(), install.slot), nullptr);
}

TEST(vora_session, overrides_count_only_in_a_development_build) {
  TempDir elsewhere;
  const fs::path library = elsewhere.path() / "custom.so";
  const fs::path model = elsewhere.path() / "custom.bundle";
  fs::copy_file(FAKE_TARNEL_NC, library);
  test_support::write_file(model, "bundle");
  Install install;
  install.env.set("BRISVALE_VORA_LIB_PATH", library.string());
  install.env.set("BRISVALE_VORA_MODEL_PATH", model.string());

  EXPECT_EQ(VoraSession::create(16000, "t", install.locator(false), install.slot), nullptr);
  EXPECT_NE(VoraSession::create(16000, "t", install.locator(true), install.slot), nullptr);
}

TEST(vora_session, a_model_path_with_a_nul_byte_gives_up_before_opening_the_library) {
  Install install;
  install.put_library();
  install.put_model();
  install.env.set("BRISVALE_VORA_MODEL_PATH",
                  install.model().string() + std::string(1, '\0') + "x");
  EXPECT_EQ(VoraSession::create(16000, "t", install.locator(true), install.slot), nullptr);
  EXPECT_FALSE(install.library_loaded());
}

}  // namespace
}  // namespace speaker::vora

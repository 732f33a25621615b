// The application's publisher (timeline events only while a session holds a
// handle, the dump folder under the cache folder) and the embedder over the
// speaker model (resolved through the handle, loaded once, retried after a
// failed load, exact error texts).
#include "speaker_diarization/app_publisher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/clock.h"
#include "core/env.h"

namespace diar_app_publisher_test {

namespace sd = speaker_diarization;
namespace worker = speaker_diarization::worker;

struct Sent {
  std::string event;
  std::string payload;
};

struct SlotWorld {
  std::shared_ptr<sd::HandleSlot> slot = std::make_shared<sd::HandleSlot>();
  std::vector<Sent> sent;
  core::env::FakeEnv env;
  void fill() {
    sd::AppHandle handle;
    handle.emit = [this](std::string_view event, std::string payload) {
      sent.push_back({std::string(event), std::move(payload)});
    };
    handle.env = &env;
    const std::lock_guard lock(slot->mutex);
    slot->handle = handle;
  }
};

TEST(app_publisher, timeline_records_reach_the_interface_only_with_a_handle) {
  SlotWorld world;
  worker::AppPublisher publisher(world.slot);
  publisher.timeline(nlohmann::json{{"b", 1}});
  EXPECT_TRUE(world.sent.empty());
  world.fill();
  publisher.timeline(nlohmann::json{{"start_ms", 5}, {"cluster_id", "R1"}, {"sim", 1.0}});
  ASSERT_EQ(world.sent.size(), 1u);
  EXPECT_EQ(world.sent[0].event, "diarization-timeline");
  EXPECT_EQ(world.sent[0].payload, R"({"cluster_id":"R1","sim":1.0,"start_ms":5})");
}

TEST(app_publisher, the_dump_folder_is_diarization_in_the_cache_folder) {
  SlotWorld world;
  worker::AppPublisher publisher(world.slot);
  EXPECT_EQ(publisher.dump_dir(), std::nullopt);
  world.fill();
  world.env.set("HOME", "/home/u");
  EXPECT_EQ(publisher.dump_dir(),
            std::filesystem::path("/home/u/.cache/io.brisvale.brisvale/diarization"));
  world.env.set("XDG_CACHE_HOME", "/c");
  EXPECT_EQ(publisher.dump_dir(), std::filesystem::path("/c/io.brisvale.brisvale/diarization"));
}

// A scripted speaker model: answers per call what the test queued.
struct ScriptedModel {
  bool loaded = false;
  std::vector<std::string> calls;
  Result<std::string> path = std::string("/models/campplus.onnx");
  std::vector<Status> init_answers;  // popped front; empty: success
  Result<std::vector<float>> embed_answer = std::vector<float>{0.5f, 0.5f};
  core::clock::ManualClock clock;

  worker::SpeakerModel model() {
    return {
        .is_loaded = [this] { return loaded; },
        .find_model_path =
            [this](const sd::AppHandle&) {
              calls.push_back("find");
              return path;
            },
        .init = [this](const std::string& p) -> Status {
          calls.push_back("init " + p);
          clock.advance(std::chrono::milliseconds(250));
          Status answer;
          if (!init_answers.empty()) {
            answer = init_answers.front();
            init_answers.erase(init_answers.begin());
          }
          loaded = answer.has_value();
          return answer;
        },
        .embed =
            [this](std::span<const float> samples) {
              calls.push_back("embed " + std::to_string(samples.size()));
              clock.advance(std::chrono::milliseconds(12));
              return embed_answer;
            },
    };
  }
};

TEST(speaker_embedder, loads_once_through_the_handle_and_times_each_window) {
  SlotWorld world;
  world.fill();
  ScriptedModel scripted;
  const worker::Embedder embed =
      worker::make_embedder(world.slot, scripted.model(), scripted.clock);
  const std::vector<float> samples(16'000, 0.1f);
  const std::size_t mark = log_test::mark();
  auto first = embed(samples);
  auto second = embed(samples);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->embedding, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(first->took_ms, 12u);
  EXPECT_EQ(scripted.calls, (std::vector<std::string>{"find", "init /models/campplus.onnx",
                                                      "embed 16000", "embed 16000"}));
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] model_loaded"),
            std::vector<std::string>{
                "[Diarization] model_loaded path=/models/campplus.onnx load_ms=250"});
}

TEST(speaker_embedder, failures_table) {
  struct Case {
    std::string name;
    bool handle;
    Result<std::string> path;
    std::vector<Status> init_answers;
    Result<std::vector<float>> embed_answer;
    std::string want_error;
    std::vector<std::string> want_calls;
  };
  const Case cases[] = {
      {"no session handle",
       false,
       std::string("/m.onnx"),
       {},
       std::vector<float>{1.0f},
       "no app handle for model resolution",
       {}},
      {"model not found",
       true,
       std::unexpected(std::string("Diarization model not found")),
       {},
       std::vector<float>{1.0f},
       "Diarization model not found",
       {"find"}},
      {"load fails",
       true,
       std::string("/m.onnx"),
       {std::unexpected(std::string("bad model"))},
       std::vector<float>{1.0f},
       "bad model",
       {"find", "init /m.onnx"}},
      {"inference fails",
       true,
       std::string("/m.onnx"),
       {},
       std::unexpected(std::string("inference failed")),
       "inference failed",
       {"find", "init /m.onnx", "embed 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotWorld world;
    if (c.handle) world.fill();
    ScriptedModel scripted;
    scripted.path = c.path;
    scripted.init_answers = c.init_answers;
    scripted.embed_answer = c.embed_answer;
    const worker::Embedder embed =
        worker::make_embedder(world.slot, scripted.model(), scripted.clock);
    const auto got = embed(std::vector<float>(3, 0.0f));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.want_error);
    EXPECT_EQ(scripted.calls, c.want_calls);
  }
}

TEST(speaker_embedder, a_failed_load_is_tried_again_on_the_next_window) {
  SlotWorld world;
  world.fill();
  ScriptedModel scripted;
  scripted.init_answers = {std::unexpected(std::string("busy"))};
  const worker::Embedder embed =
      worker::make_embedder(world.slot, scripted.model(), scripted.clock);
  EXPECT_FALSE(embed(std::vector<float>(2, 0.0f)).has_value());
  EXPECT_TRUE(embed(std::vector<float>(2, 0.0f)).has_value());
  EXPECT_EQ(scripted.calls, (std::vector<std::string>{"find", "init /models/campplus.onnx", "find",
                                                      "init /models/campplus.onnx", "embed 2"}));
}

}  // namespace diar_app_publisher_test

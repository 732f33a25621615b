// A signed-in user's real (keyed) database behind a fake host, a Context that
// records the events it sends, and helpers to write and read people rows.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/user_db/user_db_fixture.h"
#include "speaker_verification/context.h"
#include "speaker_verification/voiceprint.h"

namespace sv_test {

struct SentEvent {
  std::string event;
  std::string payload;
};

class People {
 public:
  People() {
    fake_.sign_in("u1", "key-1");
    context_.host = std::make_shared<db::user_db::host::Host>(fake_.host());
    context_.clock = &fake_.clock();
    context_.env = &fake_.env();
    context_.emit = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload)});
    };
  }

  const speaker_verification::Context& context() const { return context_; }
  user_db_test::FakeHost& fake() { return fake_; }

  std::vector<SentEvent> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : take_events()) names.push_back(e.event);
    return names;
  }

  platform::sqlite::Connection db() {
    auto opened = context_.open();
    EXPECT_TRUE(opened.has_value()) << opened.error();
    return std::move(opened->connection);
  }

  std::int64_t count(const std::string& sql) {
    auto c = db();
    return user_db_test::query_int(c, sql);
  }

  // Inserts a person row as an older version of the application would have.
  void insert_person(const std::string& id, const std::string& name, const std::string& embedding,
                     std::optional<std::string> model, std::int64_t created_at, int active = 1) {
    auto c = db();
    auto s = c.prepare(
        "INSERT INTO speakers (id, name, embedding, embedding_count, created_at, updated_at, "
        "last_seen_at, is_active, embedding_model) VALUES (?1, ?2, ?3, 1, ?4, ?4, NULL, ?5, ?6)");
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_TRUE(s->bind_text(1, id).has_value());
    ASSERT_TRUE(s->bind_text(2, name).has_value());
    ASSERT_TRUE(s->bind_text(3, embedding).has_value());
    ASSERT_TRUE(s->bind_int64(4, created_at).has_value());
    ASSERT_TRUE(s->bind_int64(5, active).has_value());
    if (model) {
      ASSERT_TRUE(s->bind_text(6, *model).has_value());
    } else {
      ASSERT_TRUE(s->bind_null(6).has_value());
    }
    auto step = s->step();
    ASSERT_TRUE(step.has_value()) << step.error();
  }

 private:
  user_db_test::FakeHost fake_;
  speaker_verification::Context context_;
  std::mutex mutex_;
  std::vector<SentEvent> events_;  // guarded by mutex_
};

// A unit vector of 192 values pointing mostly along axis `axis`, tilted toward
// axis + 1 by `tilt` (cosine with the pure axis vector = 1 / sqrt(1 + tilt²)).
inline std::vector<float> unit_vector(std::size_t axis, float tilt = 0.0f) {
  std::vector<float> v(192, 0.0f);
  v[axis % 192] = 1.0f;
  v[(axis + 1) % 192] += tilt;
  float n = 0;
  for (float x : v) n += x * x;
  n = std::sqrt(n);
  for (float& x : v) x /= n;
  return v;
}

// A unit vector whose cosine with unit_vector(axis) is exactly-ish `cosine`.
inline std::vector<float> at_cosine(std::size_t axis, float cosine) {
  std::vector<float> v(192, 0.0f);
  v[axis % 192] = cosine;
  v[(axis + 7) % 192] = std::sqrt(1.0f - cosine * cosine);
  return v;
}

}  // namespace sv_test

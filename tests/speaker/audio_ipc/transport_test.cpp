/*
 * Builds transport controls by hand with fixed millisecond times, asks them for their health line
 * at a chosen "now", and reads single fields back out of the text. One control carries traffic in
 * every group of figures, the other is fresh and shows what an idle transport reports. Closing the
 * fresh one also checks the final mode.
 */
#include "speaker/audio_ipc/transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

namespace ai = speaker::audio_ipc;

// The value of `key=` in a health line.
std::string field(const std::string& line, const std::string& key) {
  // The leading space anchors the key at a field start, so "queue_depth" cannot match inside
  // "max_queue_depth".
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + key.size() + 2;
  // For the last field find answers npos; the count is then huge and substr stops at the end of
  // the line.
  return line.substr(start, line.find(' ', start) - start);
}

TEST(transport_health, the_line_reports_what_senders_fed_and_what_waits) {
  ai::TransportControl control(std::chrono::steady_clock::now());
  control.mic_frames = 3;
  control.mic_bytes = 3072;
  control.speaker_frames = 2;
  control.speaker_bytes = 2048;
  control.refused_frames = 1;
  control.max_queue_depth = 7;
  // Times are measured against the 10'000 passed to health_line: the acknowledgement at 9'000
  // gives 1000, and the oldest pending batch at 9'100 gives a lag of 900.
  control.last_ack_ms = 9'000;
  control.retained = {9'500, 9'400};
  control.credit.pending = {{10, 9'100}, {14, 9'200}};
  control.credit.waiting_oldest_ms = 9'300;
  control.raise_mode(ai::Mode::draining);
  control.raise_mode(ai::Mode::open);  // modes never go down

  const std::string line = control.health_line(12, "unregister", 10'000);
  EXPECT_TRUE(line.starts_with("[audio-transport-health] event=unregister registration_id=12 "))
      << line;
  struct Expected {
    std::string key;
    std::string value;
  };
  const Expected expected[] = {
      {"mode", "1"},
      {"mic_frames", "3"},
      {"mic_bytes", "3072"},
      {"speaker_frames", "2"},
      {"speaker_bytes", "2048"},
      {"ms_since_last_ack", "1000"},
      {"queue_depth", "2"},
      {"queue_capacity", "256"},
      {"max_queue_depth", "7"},
      {"in_flight_batches", "2"},
      {"current_ack_lag_ms", "900"},
      {"oldest_retained_age_ms", "900"},
      {"refused_frames", "1"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(field(line, e.key), e.value);
  }

  // Nothing waiting and no acknowledgement yet: the ages are 0.
  ai::TransportControl fresh(std::chrono::steady_clock::now());
  const std::string idle = fresh.health_line(1, "unregister", 10'000);
  EXPECT_EQ(field(idle, "ms_since_last_ack"), "0");
  EXPECT_EQ(field(idle, "current_ack_lag_ms"), "0");
  EXPECT_EQ(field(idle, "oldest_retained_age_ms"), "0");
  fresh.close();
  EXPECT_EQ(fresh.current_mode(), ai::Mode::closed);
}

}  // namespace

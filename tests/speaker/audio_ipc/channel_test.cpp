/*
 * Exercises the PCM channel from both ends: tests send frames as capture would, and a recording
 * channel plays the page that receives numbered batches and acknowledges them. A worker moves
 * frames from a bounded queue into batches and stops taking them once its window of unacknowledged
 * batches is full, which is how the saturation tests fill the queue on purpose. The helpers count
 * frames, check numbering and bring the worker to that waiting state. Their order matters: the
 * worker must be waiting before refusals are counted, or it would still be emptying the queue.
 */
#include "speaker/audio_ipc/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel_fixture.h"
#include "speaker/support/audio_log_tail.h"

namespace {

namespace ai = speaker::audio_ipc;
using speaker_test::ChannelWorld;
using speaker_test::RecordingChannel;

std::size_t frame_count(const std::vector<ai::DecodedBatch>& batches) {
  std::size_t n = 0;
  for (const auto& b : batches) n += b.frames.size();
  return n;
}

// Every frame of these batches follows the one before by exactly one.
void expect_no_gap(const std::vector<ai::DecodedBatch>& batches) {
  // Starts empty, so the first frame may carry whatever number it likes, and is kept across
  // batches, so a jump at a batch border is caught as well as one inside a batch.
  std::optional<std::uint64_t> previous;
  for (const auto& b : batches) {
    EXPECT_GE(b.frames.size(), 1u);
    EXPECT_LE(b.frames.size(), 4u);
    for (const auto& f : b.frames) {
      if (previous) {
        EXPECT_EQ(f.sequence, *previous + 1);
      }
      previous = f.sequence;
    }
  }
}

TEST(pcm_channel, before_any_registration_frames_become_json_events) {
  ChannelWorld w;
  EXPECT_FALSE(w.channel_state->is_ready());
  EXPECT_FALSE(ai::transport_failed(w.app));
  // These are the little-endian bytes of the samples 1 and -2, the same pair sent as speaker audio
  // below. The microphone event carries them as bytes, 1,0,254,255, while the speaker event
  // carries the samples themselves.
  const std::vector<std::uint8_t> payload = {0x01, 0x00, 0xfe, 0xff};
  EXPECT_TRUE(ai::send_mic(w.app, payload, 16000, 77, std::nullopt, false, "", false, true));
  EXPECT_TRUE(ai::send_mic(w.app, payload, 48000, 78, true, true, "aec3_software", true, false));
  const std::int16_t samples[] = {1, -2};
  EXPECT_TRUE(ai::send_speaker(w.app, samples, false, 79));
  EXPECT_TRUE(ai::send_speaker(w.app, {}, true, 80));  // empty: nothing to send
  const auto heard = w.heard();
  // Four sends succeed but only three events exist, because the empty speaker chunk counts as a
  // success without producing one.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].name, "mic-chunk");
  EXPECT_EQ(heard[0].payload,
            R"({"data":[1,0,254,255],"sample_rate":16000,"timestamp":77,"is_speech":null,)"
            R"("vpio":false,"capture_path":"raw_cpal","echo_cancelled":false,"degraded":true})");
  EXPECT_EQ(
      heard[1].payload,
      R"({"data":[1,0,254,255],"sample_rate":48000,"timestamp":78,"is_speech":true,)"
      R"("vpio":true,"capture_path":"aec3_software","echo_cancelled":true,"degraded":false})");
  EXPECT_EQ(heard[2].name, "audio-chunk-test");
  EXPECT_EQ(heard[2].payload, R"({"samples":[1,-2],"is_speech":false,"timestamp":79})");
}

TEST(pcm_channel, frames_from_two_threads_arrive_numbered_without_gaps) {
  ChannelWorld w;
  auto channel = std::make_shared<RecordingChannel>();
  const std::uint64_t id = w.register_channel(channel);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(w.channel_state->is_ready());
  constexpr int per_thread = 40;
  auto produce = [&](std::uint8_t source) {
    for (int i = 0; i < per_thread; ++i) {
      // The loop index becomes the first sample, so the order within one source can be read back
      // from the payload after both threads' frames have been mixed.
      ai::AudioPcmFrame f = speaker_test::speaker_frame(static_cast<std::int16_t>(i));
      f.source = source;
      ASSERT_TRUE(ai::send_or_fallback(w.app, *w.channel_state, std::move(f)));
    }
  };
  std::size_t acked = 0;
  std::thread mic(produce, ai::source_mic);
  std::thread speaker(produce, ai::source_speaker);
  // The pretend page acknowledges every batch it got, cumulatively.
  while (acked < 2 * per_thread) {
    // Waits for more frames than were acknowledged last time, so each round makes progress. With
    // 40 frames per thread the loop ends at 80; without the acknowledgements the worker would stop
    // once its window is full.
    ASSERT_TRUE(channel->wait_for([&](const auto& b) { return frame_count(b) > acked; }));
    const auto batches = channel->batches();
    acked = frame_count(batches);
    // Acknowledging the newest batch also settles the ones before it, so several batches that
    // arrived between two rounds need a single call.
    ASSERT_TRUE(ai::ack_audio_pcm_batch(w.channel_state, id, batches.back().last_sequence));
  }
  mic.join();
  speaker.join();
  const auto batches = channel->batches();
  EXPECT_EQ(frame_count(batches), 2u * per_thread);
  expect_no_gap(batches);
  // Each source's frames keep their own order.
  for (const std::uint8_t source : {ai::source_mic, ai::source_speaker}) {
    std::int16_t next = 0;
    for (const auto& b : batches) {
      for (const auto& f : b.frames) {
        if (f.source != source) continue;
        // Each source must count 0 to 39 by itself. How the two sources interleave is left open,
        // since that depends on thread timing.
        EXPECT_EQ(ai::bytes_to_pcm(f.payload)[0], next++);
      }
    }
  }

  // A new registration continues the numbering and its id is the next one.
  auto second = std::make_shared<RecordingChannel>();
  const std::uint64_t id2 = w.register_channel(second);
  EXPECT_EQ(id2, id + 1);
  ASSERT_TRUE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)));
  ASSERT_TRUE(second->wait_for([](const auto& b) { return !b.empty(); }));
  // Numbering belongs to the channel state and not to one registration: the first frame of the new
  // transport comes after the last one of the old.
  EXPECT_GT(second->batches()[0].frames[0].sequence, batches.back().last_sequence);
  // The sequence was really sent, but under the first id. The id alone makes the acknowledgement
  // stale, so a page from an earlier registration cannot free credit for the new one.
  const Status stale = ai::ack_audio_pcm_batch(w.channel_state, id, batches.back().last_sequence);
  EXPECT_EQ(stale.error(), "Stale audio PCM transport acknowledgement");
  EXPECT_TRUE(w.heard().empty());  // no fallback events once registered
}

TEST(pcm_channel, acknowledgements_match_whole_batches_cumulatively) {
  ChannelWorld w;
  EXPECT_EQ(ai::ack_audio_pcm_batch(w.channel_state, 1, 1).error(),
            "Audio PCM transport is not registered");
  auto channel = std::make_shared<RecordingChannel>();
  const std::uint64_t id = w.register_channel(channel);
  // Three batches of three frames each, sent one after another.
  for (std::size_t b = 1; b <= 3; ++b) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)));
    }
    // Waiting for batch b before sending more keeps frames of two rounds from sharing a batch, so
    // the sizes and borders used below are known.
    ASSERT_TRUE(channel->wait_for([&](const auto& batches) { return batches.size() == b; }));
  }
  const auto batches = channel->batches();
  ASSERT_EQ(batches.size(), 3u);
  const std::string mismatch = "Audio PCM acknowledgement does not match a sent batch";
  // Reads the unacknowledged batches under credit_mutex, which guards the credit.
  const auto pending = [&] {
    std::lock_guard lock(w.channel_state->transport->control->credit_mutex);
    return w.channel_state->transport->control->credit.pending.size();
  };
  EXPECT_EQ(pending(), 3u);
  // The first frame's number lies inside a batch of three and is not its last, so it matches no
  // batch end. One past the last sent number fails too, and neither attempt changes the three
  // pending batches.
  EXPECT_EQ(ai::ack_audio_pcm_batch(w.channel_state, id, batches[0].frames[0].sequence).error(),
            mismatch);
  EXPECT_EQ(ai::ack_audio_pcm_batch(w.channel_state, id, batches[2].last_sequence + 1).error(),
            mismatch);
  EXPECT_EQ(pending(), 3u);
  // Naming the end of the third batch clears all three at once, taking pending from 3 to 0.
  EXPECT_TRUE(ai::ack_audio_pcm_batch(w.channel_state, id, batches[2].last_sequence).has_value());
  EXPECT_EQ(pending(), 0u);
  EXPECT_TRUE(ai::ack_audio_pcm_batch(w.channel_state, id, batches[2].last_sequence).has_value());
  // Repeating an acknowledgement, or sending an older one late, succeeds but changes nothing: the
  // counters stay at three batches and one effective call.
  EXPECT_TRUE(ai::ack_audio_pcm_batch(w.channel_state, id, batches[0].last_sequence).has_value());
  EXPECT_EQ(w.channel_state->transport->control->acked_batches.load(), 3u);
  EXPECT_EQ(w.channel_state->transport->control->ack_calls.load(), 1u);

  // Disabled: acknowledgements fail, capture must stop, a second disable changes nothing.
  ai::disable_audio_pcm_channel(w.channel_state, id + 5);
  // The id given did not match the registered one, so the transport keeps running.
  EXPECT_TRUE(w.channel_state->is_ready());
  ai::disable_audio_pcm_channel(w.channel_state, id);
  EXPECT_TRUE(ai::transport_failed(*w.channel_state));
  EXPECT_FALSE(w.channel_state->is_ready());
  ai::disable_audio_pcm_channel(w.channel_state, id);
  // The message differs from the one before any registration: a disabled transport is still held,
  // and so is told apart from none at all.
  EXPECT_EQ(ai::ack_audio_pcm_batch(w.channel_state, id, batches[2].last_sequence).error(),
            "Audio PCM transport is no longer active");
  EXPECT_FALSE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)));
}

TEST(pcm_channel, registration_and_unregistration_wait_for_capture_to_end) {
  ChannelWorld w;
  auto first = std::make_shared<RecordingChannel>();
  const std::uint64_t id = w.register_channel(first);
  // Capture is only pretended by setting the flag; while it is set, both replacing and removing
  // the transport are refused.
  w.audio->is_capturing->set(true);
  const auto refused = ai::register_audio_pcm_channel(w.channel_state, w.audio, w.desktop,
                                                      std::make_shared<RecordingChannel>());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "Ordered audio transport can only be registered before capture starts");
  ai::unregister_audio_pcm_channel(w.channel_state, w.audio, id);
  EXPECT_TRUE(w.channel_state->is_ready());  // the old transport still runs
  w.audio->is_capturing->set(false);

  speaker_test::AudioLogTail log;
  ai::unregister_audio_pcm_channel(w.channel_state, w.audio, id + 1);  // stale: nothing
  EXPECT_TRUE(w.channel_state->is_ready());
  ai::unregister_audio_pcm_channel(w.channel_state, w.audio, id);
  EXPECT_FALSE(w.channel_state->is_ready());
  EXPECT_TRUE(ai::transport_failed(*w.channel_state));
  // Sends fail from now on and no JSON event comes back.
  EXPECT_FALSE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)));
  EXPECT_TRUE(w.heard().empty());
  const auto lines = log.messages();
  // Only the unregistration that took effect writes a line; the call with id + 1 leaves no trace
  // in the log.
  ASSERT_EQ(lines.size(), 1u);
  // The space after the id is part of the match, so that id 1 is not mistaken for 12.
  EXPECT_TRUE(lines[0].starts_with(
      "[audio-transport-health] event=unregister registration_id=" + std::to_string(id) + " "))
      << lines[0];
}

// Sends alternating microphone and system-audio frames until `stop` holds after
// a send; how many were accepted.
std::size_t send_until(ChannelWorld& w, const std::function<bool(bool sent)>& stop) {
  std::size_t accepted = 0;
  // The bound ends the loop if `stop` never holds, so a broken counter fails the test's later
  // checks and does not hang it.
  for (int i = 0; i < 100'000; ++i) {
    ai::AudioPcmFrame f = speaker_test::speaker_frame(static_cast<std::int16_t>(i));
    f.source = i % 2 == 0 ? ai::source_mic : ai::source_speaker;
    const std::uint64_t refused_before = w.control().refused_frames.load();
    const bool sent = ai::send_or_fallback(w.app, *w.channel_state, std::move(f));
    // A successful send does not prove that the frame was queued, so the refusal counter is
    // compared as well. This relies on no other thread sending meanwhile.
    if (sent && w.control().refused_frames.load() == refused_before) ++accepted;
    if (stop(sent)) break;
  }
  return accepted;
}

// The worker holds a batch and waits for credit with a full window: it takes no
// frame off the queue until an acknowledgement.
bool worker_waits_for_credit(ChannelWorld& w) {
  // Both values are read under one lock, so they describe the same moment. A full window without a
  // waiting batch is not enough, since the worker could still take a frame.
  std::lock_guard lock(w.control().credit_mutex);
  return w.control().credit.waiting_oldest_ms.has_value() &&
         w.control().credit.pending.size() >= ai::max_in_flight_batches;
}

// Feeds frames slowly enough for the worker to take each one until it waits for
// credit, so that no frame is refused yet and every later refusal is one more of
// the same run; how many it fed. With `feed` false the worker only takes what is
// queued. Nothing when the worker never comes to wait.
std::optional<std::size_t> until_the_worker_waits(ChannelWorld& w, bool feed) {
  std::size_t fed = 0;
  for (int i = 0; i < 5'000; ++i) {
    // Checked before each send, so feeding stops as soon as the worker is seen waiting. The 5,000
    // rounds with a pause of one millisecond give it at least five seconds.
    if (worker_waits_for_credit(w)) return fed;
    if (feed && ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)))
      ++fed;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

TEST(pcm_channel, a_page_that_stops_acknowledging_loses_frames_until_the_2000th_refusal_drains) {
  ChannelWorld w;
  auto channel = std::make_shared<RecordingChannel>();
  speaker_test::AudioLogTail log;
  const std::uint64_t id = w.register_channel(channel);
  const std::optional<std::size_t> fed = until_the_worker_waits(w, true);
  ASSERT_TRUE(fed.has_value());
  // A refusal during feeding would shift the count, and the 2,000th would come earlier than the
  // test expects.
  ASSERT_EQ(w.control().refused_frames.load(), 0u);
  // Up to the 1,999th refusal in a row capture goes on and nobody is told.
  const std::size_t queued =
      send_until(w, [&](bool) { return w.control().saturation_streak.load() == 1999; });
  // The waiting worker takes nothing, so exactly the queue's capacity is accepted before the 1,999
  // refusals begin.
  EXPECT_EQ(queued, ai::queue_capacity);
  // Frames fed earlier sit in sent batches or in the worker's hands, the rest in the queue;
  // together they are what draining must deliver.
  const std::size_t accepted = *fed + queued;
  EXPECT_FALSE(ai::transport_failed(*w.channel_state));
  EXPECT_TRUE(w.heard().empty());
  const auto first = log.messages();
  // A run of 1,999 refusals logs one queue_full line, not one per frame.
  EXPECT_EQ(
      std::ranges::count_if(first,
                            [](const std::string& line) {
                              return line.starts_with("[audio-transport-health] event=queue_full ");
                            }),
      1);

  // The 2,000th drains.
  ai::AudioPcmFrame last = speaker_test::speaker_frame(7);
  EXPECT_FALSE(ai::send_or_fallback(w.app, *w.channel_state, std::move(last)));
  EXPECT_EQ(w.control().refused_frames.load(), 2000u);
  EXPECT_TRUE(ai::transport_failed(*w.channel_state));
  // Once failed, the transport turns down further frames, and the two events checked next show
  // that this send reports nothing new.
  EXPECT_FALSE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)));
  const auto heard = w.heard();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].name, "audio-pcm-channel-error");
  EXPECT_EQ(
      heard[0].payload,
      R"({"registration_id":)" + std::to_string(id) +
          R"(,"message":"Binary audio transport saturated; draining accepted audio before capture stops"})");
  EXPECT_EQ(heard[1].name, "audio-capture-integrity-error");
  EXPECT_NE(heard[1].payload.find(R"("reason":"transport_rejected")"), std::string::npos);
  // send_until alternates sources, so the saturation line must not report zero microphone frames.
  EXPECT_TRUE(std::ranges::any_of(log.messages(), [](const std::string& line) {
    return line.starts_with("[audio-transport-health] event=saturated ") &&
           line.find(" refused_frames=2000") != std::string::npos &&
           line.find(" mic_frames=0 ") == std::string::npos;
  }));

  // Draining: acknowledged batches free credit and every accepted frame arrives, gap-free.
  std::size_t delivered = 0;
  while (delivered < accepted) {
    ASSERT_TRUE(channel->wait_for([&](const auto& b) { return frame_count(b) > delivered; }));
    const auto batches = channel->batches();
    delivered = frame_count(batches);
    (void)ai::ack_audio_pcm_batch(w.channel_state, id, batches.back().last_sequence);
  }
  // Equality matters: more would mean that a refused frame slipped through, fewer that an accepted
  // one was lost.
  EXPECT_EQ(delivered, accepted);
  expect_no_gap(channel->batches());
}

TEST(pcm_channel, an_accepted_frame_ends_a_run_of_refusals) {
  ChannelWorld w;
  auto channel = std::make_shared<RecordingChannel>();
  speaker_test::AudioLogTail log;
  const std::uint64_t id = w.register_channel(channel);
  ASSERT_TRUE(until_the_worker_waits(w, true).has_value());
  // 1,500 stays below the 2,000 that would start draining, so the transport is still usable when
  // the page catches up.
  send_until(w, [&](bool) { return w.control().saturation_streak.load() == 1500; });
  // The page catches up: an acknowledgement frees the worker, whose next batches
  // take frames off the queue until its window is full again, and the next frame
  // is accepted.
  const std::size_t sent_batches = channel->batches().size();
  ASSERT_GT(sent_batches, 0u);
  ASSERT_TRUE(
      ai::ack_audio_pcm_batch(w.channel_state, id, channel->batches().back().last_sequence));
  ASSERT_TRUE(channel->wait_for([&](const auto& b) { return b.size() > sent_batches; }));
  // Without feeding, the worker fills its window from the queue and waits again. The queue then
  // has room and nobody is emptying it, so the next single send is accepted and resets the streak.
  ASSERT_TRUE(until_the_worker_waits(w, false).has_value());
  EXPECT_EQ(send_until(w, [](bool) { return true; }), 1u);
  EXPECT_EQ(w.control().saturation_streak.load(), 0u);
  // A new run of refusals counts from the start again.
  send_until(w, [&](bool) { return w.control().saturation_streak.load() == 1999; });
  EXPECT_FALSE(ai::transport_failed(*w.channel_state));
  EXPECT_TRUE(w.heard().empty());
  // The refusals add up to 3,499, well past 2,000, yet the transport lives on: the limit applies
  // to an unbroken run, not to the total.
  EXPECT_EQ(w.control().refused_frames.load(), 1500u + 1999u);
  EXPECT_EQ(
      std::ranges::count_if(log.messages(),
                            [](const std::string& line) {
                              // One line per run of refusals, hence two here.
                              return line.starts_with("[audio-transport-health] event=queue_full ");
                            }),
      2);
}

TEST(pcm_channel, a_refused_batch_closes_the_transport) {
  ChannelWorld w;
  auto channel = std::make_shared<RecordingChannel>();
  // Set before registration, so the very first batch the worker sends is refused.
  channel->accepting = false;
  const std::uint64_t id = w.register_channel(channel);
  ASSERT_TRUE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(1)));
  // The send above only queues the frame; the refusal happens later on the worker, so the test
  // must wait for the event before checking the failed state.
  ASSERT_TRUE(w.wait_for_event("audio-pcm-channel-error"));
  EXPECT_TRUE(ai::transport_failed(*w.channel_state));
  const auto heard = w.heard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(
      heard[0].payload,
      R"({"registration_id":)" + std::to_string(id) +
          R"(,"message":"Binary audio transport disconnected; stopping capture to protect transcript ordering"})");
  EXPECT_FALSE(ai::send_or_fallback(w.app, *w.channel_state, speaker_test::speaker_frame(2)));
}

}  // namespace

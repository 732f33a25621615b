/*
 * Checks the binary format that carries audio frames in batches, in both directions. One test
 * fixes the byte layout of a written batch and reads it back, and another fixes the size of a
 * four-frame batch. The reader is then fed a valid batch with one defect at a time and must name
 * that defect. The last test covers the small conversions behind the frame fields: path codes,
 * speech flags and sample bytes.
 */
#include "speaker/audio_ipc/batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace ai = speaker::audio_ipc;

ai::AudioPcmFrame frame(std::uint64_t sequence, std::size_t samples, std::uint8_t source = 0,
                        std::uint8_t flags = 0x03, std::uint8_t path = 0) {
  ai::AudioPcmFrame f;
  f.payload.resize(samples * 2);
  // The payload counts upward and wraps after 255, so lost or swapped bytes are visible in a
  // comparison.
  for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = static_cast<std::uint8_t>(i);
  f.sequence = sequence;
  // Frames are 32 ms apart, the length of 512 samples at 16 kHz, whatever sample count the caller
  // asks for.
  f.timestamp_ms = 1'700'000'000'000 + sequence * 32;
  f.sample_rate = 16000;
  f.source = source;
  f.flags = flags;
  f.capture_path = path;
  return f;
}

TEST(batch, layout_of_a_written_batch) {
  const std::vector<ai::AudioPcmFrame> frames = {frame(0x0102030405060708, 1, 1, 0x1d, 4),
                                                 frame(0x0102030405060709, 2)};
  const std::vector<std::uint8_t> bytes = ai::write_batch(frames);
  // Numbers are stored low byte first: 16000 is 0x3e80 and appears as 0x80, 0x3e. A frame header
  // has 28 bytes, so the first frame starts at 8 with its payload at 36, and the second starts at
  // 38, for 70 bytes in total. The length field counts bytes, not samples.
  const std::vector<std::uint8_t> expected = {
      'B',  'V',  'P',  'C',  1,    2,    0, 0,  // header
      1,    0x1d, 4,    0,    0x80, 0x3e, 0, 0,  // source, flags, path, 0, 16000
      8,    7,    6,    5,    4,    3,    2, 1,  // sequence
      0x00, 0xf1, 0x73, 0xe3, 0x8b, 0x01, 0, 0,  // timestamp (low bytes vary below)
      2,    0,    0,    0,    0,    1,           // length 2, payload
      0,    0x03, 0,    0,    0x80, 0x3e, 0, 0,  //
      9,    7,    6,    5,    4,    3,    2, 1,  //
      0x00, 0xf1, 0x73, 0xe3, 0x8b, 0x01, 0, 0,  //
      4,    0,    0,    0,    0,    1,    2, 3};
  ASSERT_EQ(bytes.size(), expected.size());
  ASSERT_EQ(bytes.size(), ai::batch_size(frames));
  // The timestamps are compared through the reader below; the rest byte for byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The timestamp lies 16 bytes into a frame, after source, flags, path, a zero byte, the rate
    // and the sequence: 8 + 16 = 24 and 38 + 16 = 54.
    const bool timestamp = (i >= 24 && i < 32) || (i >= 54 && i < 62);
    if (!timestamp) {
      EXPECT_EQ(bytes[i], expected[i]) << "offset " << i;
    }
  }
  const auto read = ai::read_batch(bytes, std::nullopt);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->frames, frames);
  EXPECT_EQ(read->last_sequence, 0x0102030405060709u);
}

TEST(batch, four_frames_of_512_samples_make_4216_bytes) {
  std::vector<ai::AudioPcmFrame> frames;
  for (std::uint64_t s = 1; s <= 4; ++s) frames.push_back(frame(s, 512, s % 2 == 0 ? 1 : 0));
  // The batch header takes 8 bytes and each frame 28 + 1024, so 8 + 4 * 1052 = 4216.
  EXPECT_EQ(ai::write_batch(frames).size(), 4216u);
}

TEST(batch, the_reader_applies_the_interfaces_checks_in_order) {
  // Both frames take 28 + 4 bytes, which puts them at offsets 8 and 40 of a 72-byte batch. The
  // offsets patched below follow from this: 8 is the first source, 11 its reserved byte, 32 the
  // low byte of its length and 48 the low byte of the second sequence. Changing the sample counts
  // here would move them.
  const std::vector<std::uint8_t> good = ai::write_batch(std::vector{frame(5, 2), frame(6, 2)});
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> previous;
    std::optional<std::string> error;
  };
  // Works on a copy, so each case starts from the same valid batch and carries a single defect.
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = good;
    b[at] = value;
    return b;
  };
  auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(size));
  };
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  // Several cases fix which check comes first. Seven bytes with an intact magic still report the
  // magic, because a header that is too short is treated alike. A count of five over two frames
  // reports the count, not a truncated frame. Without a previous sequence the first frame may
  // start anywhere; with 4 it must be 5. A count of one leaves the second frame unread, which is
  // reported like trailing bytes.
  const Case cases[] = {
      {"whole", good, std::nullopt, std::nullopt},
      {"following the previous batch", good, 4, std::nullopt},
      {"empty", {}, std::nullopt, "Invalid binary audio packet magic"},
      {"short header", cut(7), std::nullopt, "Invalid binary audio packet magic"},
      {"bad magic", with(3, 'D'), std::nullopt, "Invalid binary audio packet magic"},
      {"version 2", with(4, 2), std::nullopt, "Unsupported binary audio packet version 2"},
      {"header only", cut(8), std::nullopt, "Truncated binary audio frame header"},
      {"count zero", with(5, 0), std::nullopt, "Invalid binary audio batch boundary"},
      {"count five", with(5, 5), std::nullopt, "Invalid binary audio frame count 5"},
      {"reserved header", with(7, 1), std::nullopt, "Invalid binary audio reserved bytes"},
      {"truncated frame header", cut(8 + 27), std::nullopt, "Truncated binary audio frame header"},
      {"source 2", with(8, 2), std::nullopt, "Invalid binary audio source 2"},
      {"reserved frame byte", with(11, 9), std::nullopt, "Invalid binary audio reserved bytes"},
      {"zero length", with(32, 0), std::nullopt, "Invalid binary audio PCM length"},
      {"odd length", with(32, 3), std::nullopt, "Invalid binary audio PCM length"},
      {"length past the end", with(32, 200), std::nullopt, "Invalid binary audio PCM length"},
      {"cut payload", cut(good.size() - 1), std::nullopt, "Invalid binary audio PCM length"},
      {"gap after the previous batch", good, 3,
       "Binary audio sequence gap: expected 4, received 5"},
      {"gap inside the batch", with(48, 8), std::nullopt,
       "Binary audio sequence gap: expected 6, received 8"},
      {"trailing bytes", trailing, std::nullopt, "Invalid binary audio batch boundary"},
      {"one frame fewer than counted", with(5, 1), std::nullopt,
       "Invalid binary audio batch boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ai::read_batch(c.bytes, c.previous);
    // Stops the case when the outcome is the wrong way round, so the message below is read from a
    // failed result.
    ASSERT_EQ(read.has_value(), !c.error.has_value()) << (read ? "" : read.error());
    if (c.error) {
      EXPECT_EQ(read.error(), *c.error);
    }
  }
}

TEST(frame, codes_flags_and_samples) {
  struct Path {
    std::string label;
    std::uint8_t code;
    std::string back;
  };
  // Labels are matched exactly, so the empty, capitalised and space-padded ones fall back to code
  // 0. They therefore come back as "raw_cpal" and not as the label that went in. An unknown code
  // such as 200 falls back the same way.
  const Path paths[] = {{"raw_cpal", 0, "raw_cpal"},
                        {"macos_vpio", 1, "macos_vpio"},
                        {"windows_wasapi_aec", 2, "windows_wasapi_aec"},
                        {"windows_voice_dmo", 3, "windows_voice_dmo"},
                        {"aec3_software", 4, "aec3_software"},
                        {"", 0, "raw_cpal"},
                        {"AEC3_software", 0, "raw_cpal"},
                        {"aec3_software ", 0, "raw_cpal"}};
  for (const Path& p : paths) {
    SCOPED_TRACE(p.label);
    EXPECT_EQ(ai::capture_path_code(p.label), p.code);
    EXPECT_EQ(ai::capture_path_label(p.code), p.back);
  }
  EXPECT_EQ(ai::capture_path_label(200), "raw_cpal");
  // Bit 0 says whether the speech state is known and bit 1 holds the state. This keeps "unknown"
  // (0x00) apart from "no speech" (0x01), and bit 1 without bit 0 reads as unknown.
  EXPECT_EQ(ai::speech_flags(std::nullopt), 0x00);
  EXPECT_EQ(ai::speech_flags(false), 0x01);
  EXPECT_EQ(ai::speech_flags(true), 0x03);
  EXPECT_EQ(ai::speech_state(0x00), std::nullopt);
  EXPECT_EQ(ai::speech_state(0x01), false);
  EXPECT_EQ(ai::speech_state(0x03), true);
  EXPECT_EQ(ai::speech_state(0x02), std::nullopt);
  const std::int16_t samples[] = {1, -2, 32767, -32768};
  // Samples are written as little-endian two's complement: -2 is 0xfffe and becomes 0xfe, 0xff.
  EXPECT_EQ(ai::pcm_to_bytes(samples),
            (std::vector<std::uint8_t>{0x01, 0x00, 0xfe, 0xff, 0xff, 0x7f, 0x00, 0x80}));
  EXPECT_TRUE(ai::pcm_to_bytes({}).empty());
  const std::uint8_t odd[] = {0x01, 0x00, 0xfe, 0xff, 0x07};
  // Five bytes hold two whole samples; the odd last byte is dropped without an error.
  EXPECT_EQ(ai::bytes_to_pcm(odd), (std::vector<std::int16_t>{1, -2}));
}

}  // namespace

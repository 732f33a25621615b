/*
 * Decodes WAV bytes held in memory into floats in two stages. parse() walks the chunks, has
 * read_format() check the header and returns a WavData that only borrows the sample bytes;
 * decode() and decode_mono() then turn those bytes into floats in a buffer the caller provides,
 * and read() does both stages for callers that want an owned result. The input bytes must outlive
 * the WavData. The decoders rely on the widths and channel counts that read_format() lets through
 * and do not check them again.
 */
#include "speaker_verification/wav_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

namespace speaker_verification::wav {
namespace {

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;

// Neither this nor u32_at() checks bounds; the caller must know that the bytes from `at` on are
// present.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Compares exactly four bytes, so a tag shorter than four letters needs its padding, as in "fmt ".
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

struct Format {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  SampleFormat kind = SampleFormat::Int;
};

Result<Format> read_format(std::span<const std::uint8_t> chunk) {
  // Sixteen bytes reach just past the last basic field, the two bytes of `bits` at offset 14.
  if (chunk.size() < 16) return error("format chunk too short");
  std::uint16_t tag = u16_at(chunk, 0);
  Format f;
  f.channels = u16_at(chunk, 2);
  f.sample_rate = u32_at(chunk, 4);
  f.bits = u16_at(chunk, 14);
  if (tag == format_extensible) {
    // The sub-format GUID fills bytes 24 to 39, hence the minimum of 40. The tag found there
    // replaces the outer one and goes through the same checks below.
    if (chunk.size() < 40) return error("extensible format chunk too short");
    tag = u16_at(chunk, 24);  // the first two bytes of the sub-format GUID
  }
  if (tag == format_pcm) {
    f.kind = SampleFormat::Int;
    // sample_count() divides by bits / 8, so a width below 8 let through here would become a
    // division by zero there.
    if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) {
      return error(fmt::format("unsupported integer sample width {} bits", f.bits));
    }
  } else if (tag == format_float) {
    f.kind = SampleFormat::Float;
    if (f.bits != 32) return error(fmt::format("unsupported float sample width {} bits", f.bits));
  } else {
    return error(fmt::format("unsupported format tag {:#06x}", tag));
  }
  // A zero count must stop here because frame_count() divides by the channel count.
  if (f.channels == 0 || f.channels > max_channels) {
    return error(fmt::format("unsupported channel count {}", f.channels));
  }
  if (f.sample_rate < min_sample_rate || f.sample_rate > max_sample_rate) {
    return error(fmt::format("unsupported sample rate {} Hz", f.sample_rate));
  }
  return f;
}

float int_sample(const std::uint8_t* p, std::uint16_t bits) {
  switch (bits) {
    case 8:
      // 0 gives -1.0, 128 gives 0.0 and 255 gives 127 / 128, about 0.992.
      return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: {
      // The pass through int16_t restores the sign: bytes FF FF are 65535 unsigned but -1 as a
      // sample, so the result is -1 / 32768.
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
      return static_cast<float>(v) / 32768.0f;
    }
    case 24: {
      std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                        (static_cast<std::uint32_t>(p[2]) << 16);
      // Copies the sign bit into the unused top byte: 0x800000 becomes 0xFF800000, which is
      // -8388608 and scales to -1.0. Without this, negative samples would come out as large
      // positive ones.
      if (u & 0x800000u) u |= 0xFF000000u;
      return static_cast<float>(static_cast<std::int32_t>(u)) / 8388608.0f;
    }
    default: {
      const std::uint32_t u =
          static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      // A float keeps 24 significant bits, so large values are rounded: 2147483647 becomes
      // 2147483648.0f and scales to exactly 1.0.
      return static_cast<float>(static_cast<std::int32_t>(u)) / 2147483648.0f;
    }
  }
}

// Calls body(sample, width) with a reader of one sample of the data's kind
// (a float from its bytes) and the sample's width in bytes as a constant,
// each kind its own instantiation.
template <class Body>
void with_sample_reader(const WavData& wav, Body body) {
  if (wav.format == SampleFormat::Float) {
    body(
        [](const std::uint8_t* q) {
          float v;
          // Copied rather than read through a float pointer, since the sample may start at an
          // address not aligned for a float.
          std::memcpy(&v, q, sizeof v);
          return v;
        },
        std::integral_constant<std::size_t, 4>{});
    return;
  }
  switch (wav.bits_per_sample) {
    case 8:
      body([](const std::uint8_t* q) { return int_sample(q, 8); },
           std::integral_constant<std::size_t, 1>{});
      break;
    case 16:
      body([](const std::uint8_t* q) { return int_sample(q, 16); },
           std::integral_constant<std::size_t, 2>{});
      break;
    case 24:
      body([](const std::uint8_t* q) { return int_sample(q, 24); },
           std::integral_constant<std::size_t, 3>{});
      break;
    // Takes 32 bits, the one width left that read_format() accepts for integers.
    default:
      body([](const std::uint8_t* q) { return int_sample(q, 32); },
           std::integral_constant<std::size_t, 4>{});
      break;
  }
}

}  // namespace

const char* format_name(SampleFormat format) {
  return format == SampleFormat::Float ? "Float" : "Int";
}

Result<WavData> parse(std::span<const std::uint8_t> bytes) {
  // Twelve bytes cover the RIFF tag, its size field and the WAVE tag. The size field is not read.
  if (bytes.size() < 12 || !tag_is(bytes, 0, "RIFF")) return error("not a RIFF file");
  if (!tag_is(bytes, 8, "WAVE")) return error("not a WAVE file");
  std::optional<Format> format;
  std::optional<std::span<const std::uint8_t>> data;
  std::size_t at = 12;
  // Each chunk starts with a tag and a size of four bytes each; fewer than eight bytes left at the
  // end are ignored.
  while (at + 8 <= bytes.size()) {
    const std::uint32_t declared = u32_at(bytes, at + 4);
    const std::size_t body = at + 8;
    // The bytes present bound every chunk, whatever its size field says.
    const std::size_t size = std::min<std::size_t>(declared, bytes.size() - body);
    const auto chunk = bytes.subspan(body, size);
    if (tag_is(bytes, at, "fmt ")) {
      BV_ASSIGN_OR_RETURN(Format f, read_format(chunk));
      // If several format chunks come before the data, the last one counts, and each of them must
      // pass the checks.
      format = f;
    } else if (tag_is(bytes, at, "data")) {
      data = chunk;
      // The walk ends at the first data chunk, so a format chunk placed after it is not seen and
      // the result is "missing format chunk".
      break;
    }
    // Chunks are padded to an even length: a 5-byte body starting at 20 puts the next chunk at 26.
    // Without the extra byte, every later tag would be read one byte off. The step may land one
    // past the end, which the loop condition catches.
    at = body + size + (size % 2);
  }
  if (!format) return error("missing format chunk");
  if (!data) return error("missing data chunk");
  return WavData{.channels = format->channels,
                 .sample_rate = format->sample_rate,
                 .bits_per_sample = format->bits,
                 .format = format->kind,
                 .data = *data};
}

// `out` must have room for sample_count() floats; nothing here can check that.
void decode(const WavData& wav, float* out) {
  const std::size_t count = wav.sample_count();
  if (count == 0) return;
  const std::uint8_t* p = wav.data.data();
  // One loop per format, so that each is a plain loop the compiler can vectorise.
  if (wav.format == SampleFormat::Float) {
    // Float samples are copied as they are, so values beyond 1.0 and NaN reach the caller
    // unchanged.
    std::memcpy(out, p, count * sizeof(float));
    return;
  }
  with_sample_reader(wav, [&](auto sample, auto width) {
    // `width` carries its value in its type, so the stride is a compile-time constant in each
    // instantiation.
    for (std::size_t i = 0; i < count; ++i) out[i] = sample(p + width * i);
  });
}

void decode_mono(const WavData& wav, float* out) {
  if (wav.channels <= 1) {
    decode(wav, out);
    return;
  }
  const std::size_t count = wav.sample_count();
  const std::size_t channels = wav.channels;
  // Seven stereo samples make 3 whole frames and one sample over; the block at the end then writes
  // out[3] as that sample divided by 2.
  const std::size_t whole = count / channels;
  const auto divisor = static_cast<float>(channels);
  const std::uint8_t* p = wav.data.data();
  with_sample_reader(wav, [&](auto sample, auto width) {
    if (channels == 2) {
      // The common case as a plain loop; the same sums as below.
      for (std::size_t i = 0; i < whole; ++i) {
        float sum = 0.0f;
        sum += sample(p + width * (2 * i));
        sum += sample(p + width * (2 * i + 1));
        out[i] = sum / divisor;
      }
    } else {
      // Keep the order of additions equal to the channel order; another order could round
      // differently.
      for (std::size_t i = 0; i < whole; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += sample(p + width * (i * channels + c));
        out[i] = sum / divisor;
      }
    }
    if (whole * channels < count) {  // a last partial frame, still over all channels
      float sum = 0.0f;
      for (std::size_t j = whole * channels; j < count; ++j) sum += sample(p + width * j);
      out[whole] = sum / divisor;
    }
  });
}

Result<WavClip> read(std::span<const std::uint8_t> bytes) {
  BV_ASSIGN_OR_RETURN(WavData wav, parse(bytes));
  WavClip clip;
  clip.channels = wav.channels;
  clip.sample_rate = wav.sample_rate;
  clip.bits_per_sample = wav.bits_per_sample;
  clip.format = wav.format;
  // The buffer must have its full size before decode(), which writes through the bare pointer and
  // cannot grow it.
  clip.samples.resize(wav.sample_count());
  decode(wav, clip.samples.data());
  return clip;
}

}  // namespace speaker_verification::wav

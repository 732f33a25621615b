#include "speaker/microphone_access/failure_notes.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

#include "core/text_case.h"

namespace speaker::microphone::access {
namespace {

using core::text::ascii_lower;

using Cause = MicFailureCause;

// Error codes of the audio client and of the system, as they appear in the
// texts of failed steps.
constexpr std::array<std::pair<std::uint32_t, Cause>, 6> code_causes{{
    {0x88890004u, Cause::device_removed},      // device invalidated
    {0x88890008u, Cause::unsupported_format},  // unsupported format
    {0x8889000Au, Cause::device_in_use},       // device in use
    {0x8889000Eu, Cause::device_in_use},       // exclusive mode not allowed
    {0x80070005u, Cause::access_denied},       // access denied
    {0x80070490u, Cause::no_device},           // element not found
}};

// Phrases tested after the "unsupported" rules: the sound server's own texts.
constexpr std::array<std::pair<std::string_view, Cause>, 3> server_phrases{{
    {"access denied", Cause::access_denied},
    {"no such entity", Cause::no_device},
    {"connection terminated", Cause::device_removed},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Cause cause_of_code(std::uint32_t code) {
  for (const auto& [known, cause] : code_causes) {
    if (known == code) return cause;
  }
  return Cause::other;
}

Cause cause_of_words(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const auto has = [&lower](std::string_view phrase) {
    return lower.find(phrase) != std::string::npos;
  };
  if (has("access is denied")) return Cause::access_denied;
  if (has("device is not available") || has("devicenotavailable") || has("no longer available"))
    return Cause::device_removed;
  if (has("no microphone") || has("default capture device")) return Cause::no_device;
  if (has("unsupported")) return has("format") ? Cause::unsupported_format : Cause::other;
  for (const auto& [phrase, cause] : server_phrases) {
    if (has(phrase)) return cause;
  }
  return Cause::other;
}

// Causes that end a capture without retrying, and win a summary even when
// noted after other causes.
bool is_decisive(Cause cause) {
  return cause == Cause::access_denied || cause == Cause::device_in_use ||
         cause == Cause::no_device;
}

Cause cause_of_reason(std::string_view reason_code) {
  constexpr std::array<std::string_view, 5> no_frames{"aec3_no_frames", "raw_pcm_stalled",
                                                      "win_aec_stalled", "raw_no_first_pcm",
                                                      "voice_dmo_stalled"};
  for (std::string_view code : no_frames) {
    if (reason_code == code) return Cause::no_frames;
  }
  if (reason_code == "device_not_available") return Cause::device_removed;
  if (reason_code == "default_input_missing") return Cause::no_device;
  if (reason_code == "unsupported_sample_format") return Cause::unsupported_format;
  return Cause::other;
}

}  // namespace

std::string_view cause_label(MicFailureCause cause) {
  switch (cause) {
    case Cause::access_denied:
      return "access_denied";
    case Cause::device_in_use:
      return "device_in_use";
    case Cause::device_removed:
      return "device_removed";
    case Cause::no_device:
      return "no_device";
    case Cause::unsupported_format:
      return "unsupported_format";
    case Cause::no_frames:
      return "no_frames";
    case Cause::other:
      return "other";
  }
  return "other";
}

std::optional<std::uint32_t> find_error_code(std::string_view text) {
  constexpr std::size_t digits = 8;
  for (std::size_t at = 0; at + 2 + digits <= text.size(); ++at) {
    if (text[at] != '0' || (text[at + 1] != 'x' && text[at + 1] != 'X')) continue;
    std::uint32_t code = 0;
    bool all_hex = true;
    for (std::size_t i = 0; i < digits && all_hex; ++i) {
      const int value = hex_value(text[at + 2 + i]);
      all_hex = value >= 0;
      code = (code << 4) | static_cast<std::uint32_t>(value < 0 ? 0 : value);
    }
    if (!all_hex) continue;
    const std::size_t after = at + 2 + digits;
    if (after < text.size() && hex_value(text[after]) >= 0) continue;
    return code;
  }
  return std::nullopt;
}

Classification classify_error(std::string_view text) {
  if (const std::optional<std::uint32_t> code = find_error_code(text)) {
    return {cause_of_code(*code), code};
  }
  return {cause_of_words(text), std::nullopt};
}

MicFailureNotes::MicFailureNotes() { notes_.reserve(max_notes); }

MicFailureCause MicFailureNotes::note_error(std::string_view label, std::string_view error_text) {
  const Classification found = classify_error(error_text);
  add({label, found.cause, found.code});
  return found.cause;
}

void MicFailureNotes::note_cause(std::string_view label, MicFailureCause cause) {
  add({label, cause, std::nullopt});
}

void MicFailureNotes::add(MicFailureNote note) {
  if (!first_cause_.has_value()) first_cause_ = note.cause;
  if (notes_.size() < max_notes) notes_.push_back(note);
}

void MicFailureNotes::start_attempt() {
  notes_.clear();
  if (attempts_ < std::numeric_limits<std::uint32_t>::max()) ++attempts_;
}

MicFailureSummary MicFailureNotes::summary(std::string_view reason_code) const {
  MicFailureSummary summary;
  const MicFailureNote* deciding = nullptr;
  for (const MicFailureNote& note : notes_) {
    if (is_decisive(note.cause)) {
      deciding = &note;
      break;
    }
  }
  if (deciding == nullptr) {
    for (const MicFailureNote& note : notes_) {
      if (note.cause != Cause::other) {
        deciding = &note;
        break;
      }
    }
  }
  if (deciding != nullptr) {
    summary.cause = deciding->cause;
    summary.hresult = deciding->hresult;
  } else {
    summary.cause = cause_of_reason(reason_code);
    for (const MicFailureNote& note : notes_) {
      if (note.hresult.has_value()) {
        summary.hresult = note.hresult;
        break;
      }
    }
  }
  if (notes_.empty()) {
    summary.paths = std::string(reason_code);
  } else {
    for (const MicFailureNote& note : notes_) {
      if (!summary.paths.empty()) summary.paths += ',';
      summary.paths += note.label;
      summary.paths += ':';
      summary.paths += cause_label(note.cause);
    }
  }
  summary.attempts = attempts_;
  summary.first_cause = first_cause_.value_or(summary.cause);
  return summary;
}

std::string cause_marker(const MicFailureSummary& summary) {
  const std::string code =
      summary.hresult.has_value() ? fmt::format("0x{:08X}", *summary.hresult) : "none";
  return fmt::format("[mic_cause={} hr={}]", cause_label(summary.cause), code);
}

}  // namespace speaker::microphone::access

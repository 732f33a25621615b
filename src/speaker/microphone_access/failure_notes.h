// Why a microphone capture failed: each failed step of a capture is noted with a
// cause read from its error text, and the notes are summed up into one cause,
// an optional error code, the attempt count and a one-line list of the failed
// paths. The capture logs the summary, appends cause_marker() to the failure
// text it hands to the interface, and gives up without retrying after
// access_denied, device_in_use or no_device.
//
// Error texts are classified by an eight-digit "0x" code when they hold one,
// else by phrases (ASCII case ignored), first match:
//   "access is denied"                          access_denied
//   "device is not available", "devicenotavailable",
//   "no longer available"                       device_removed
//   "no microphone", "default capture device"   no_device
//   "unsupported" with "format"                 unsupported_format
//   "unsupported" without "format"              other
// and then the sound server's own texts (libpulse's pa_strerror):
//   "access denied"                             access_denied
//   "no such entity"                            no_device
//   "connection terminated"                     device_removed
// Anything else is other.
//
// Not thread-safe: the notes live in a capture's recovery record, and every
// call is made with that record's mutex held. Nothing here blocks, and noting
// never allocates (room for the notes is made at construction).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace speaker::microphone::access {

enum class MicFailureCause : std::uint8_t {
  access_denied = 0,
  device_in_use = 1,
  device_removed = 2,
  no_device = 3,
  unsupported_format = 4,
  no_frames = 5,
  other = 6,
};

// The label used in log lines, markers and path lists ("access_denied", ...).
std::string_view cause_label(MicFailureCause cause);

// The first "0x"/"0X" followed by exactly eight hexadecimal digits (no ninth).
std::optional<std::uint32_t> find_error_code(std::string_view text);

struct Classification {
  MicFailureCause cause = MicFailureCause::other;
  std::optional<std::uint32_t> code;
  friend bool operator==(const Classification&, const Classification&) = default;
};

// The cause of an error text (see the header comment).
Classification classify_error(std::string_view text);

struct MicFailureNote {
  std::string_view label;  // static text naming the failed path or step
  MicFailureCause cause = MicFailureCause::other;
  std::optional<std::uint32_t> hresult;
  friend bool operator==(const MicFailureNote&, const MicFailureNote&) = default;
};

struct MicFailureSummary {
  MicFailureCause cause = MicFailureCause::other;
  MicFailureCause first_cause = MicFailureCause::other;
  std::optional<std::uint32_t> hresult;
  std::uint32_t attempts = 0;
  std::string paths;
  friend bool operator==(const MicFailureSummary&, const MicFailureSummary&) = default;
};

class MicFailureNotes {
 public:
  static constexpr std::size_t max_notes = 8;

  MicFailureNotes();

  // Classifies `error_text`, notes it under `label` (a static text) and returns
  // the cause. A note beyond the eighth of an attempt is not stored, but still
  // sets the first cause when none was set.
  MicFailureCause note_error(std::string_view label, std::string_view error_text);
  // Notes a failure whose cause the caller already knows (no code).
  void note_cause(std::string_view label, MicFailureCause cause);
  // A new attempt: the notes are emptied and the attempt count grows by one
  // (stopping at its maximum); the first cause of the capture stays.
  void start_attempt();

  // Sums the notes up; `reason_code` is the failure code the last attempt ended
  // with ("aec3_no_frames", "default_input_missing", ...).
  MicFailureSummary summary(std::string_view reason_code) const;

  const std::vector<MicFailureNote>& notes() const { return notes_; }
  std::uint32_t attempts() const { return attempts_; }
  std::optional<MicFailureCause> first_cause() const { return first_cause_; }

 private:
  void add(MicFailureNote note);

  std::vector<MicFailureNote> notes_;
  std::uint32_t attempts_ = 0;
  std::optional<MicFailureCause> first_cause_;
};

// "[mic_cause=<cause> hr=<0x + eight upper-case hex digits, or none>]".
std::string cause_marker(const MicFailureSummary& summary);

}  // namespace speaker::microphone::access

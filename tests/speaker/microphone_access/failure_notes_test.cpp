/*
 * Checks how microphone failures are classified from error text, collected over the attempts of a
 * capture and summed up for reporting. classify_error() gives a cause and an optional code;
 * MicFailureNotes stores them under a path label and keeps the attempt count and first cause
 * across attempts. summary() then picks one cause from the notes, or from the reason code if they
 * give none, and cause_marker() turns that summary into a short tag.
 */
#include "speaker/microphone_access/failure_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace speaker::microphone::access {
namespace {

using Cause = MicFailureCause;

TEST(MicFailureClassification, CodesWinOverWordsAndPhrasesAreMatchedInOrder) {
  struct Case {
    const char* text;
    Classification expected;
  };
  // A code is "0x" or "0X" followed by exactly eight hex digits, and once one is found the words
  // no longer matter: an unknown code yields "other" even beside "access is denied". Without a
  // code, phrases are matched regardless of case. Loose words are not enough: "unsupported sample
  // rate" and "unsupported: access denied" both end as "other".
  const Case cases[] = {
      {"start failed (hr=0x8889000A)", {Cause::device_in_use, 0x8889000Au}},
      {"0x8889000e exclusive", {Cause::device_in_use, 0x8889000Eu}},
      {"invalidated 0X88890004", {Cause::device_removed, 0x88890004u}},
      {"0x88890008", {Cause::unsupported_format, 0x88890008u}},
      {"code 0x80070005 access is denied", {Cause::access_denied, 0x80070005u}},
      {"0x80070490", {Cause::no_device, 0x80070490u}},
      // A code decides even when the words say otherwise.
      {"Access is denied 0x12345678", {Cause::other, 0x12345678u}},
      // Nine digits are no code: the words decide.
      {"access is denied 0x8889000A1", {Cause::access_denied, std::nullopt}},
      // A later well-formed code still counts after a nine-digit one.
      {"0x123456789 then 0x80070490", {Cause::no_device, 0x80070490u}},
      // Too short to hold eight digits.
      {"device is not available 0x8889000", {Cause::device_removed, std::nullopt}},
      {"ACCESS IS DENIED", {Cause::access_denied, std::nullopt}},
      {"The device is not available", {Cause::device_removed, std::nullopt}},
      {"AUDCLNT_E_DEVICENOTAVAILABLE", {Cause::device_removed, std::nullopt}},
      {"input is no longer available", {Cause::device_removed, std::nullopt}},
      {"No microphone found", {Cause::no_device, std::nullopt}},
      {"no default capture device", {Cause::no_device, std::nullopt}},
      {"Unsupported sample FORMAT", {Cause::unsupported_format, std::nullopt}},
      {"unsupported sample rate", {Cause::other, std::nullopt}},
      // The sound server's own texts come after the phrases above.
      {"Connection to the sound server failed: Access denied", {Cause::access_denied, {}}},
      {"Recording from mic failed: No such entity", {Cause::no_device, std::nullopt}},
      {"Connection terminated", {Cause::device_removed, std::nullopt}},
      {"unsupported: access denied", {Cause::other, std::nullopt}},
      {"Connection refused", {Cause::other, std::nullopt}},
      {"", {Cause::other, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classify_error(c.text), c.expected);
  }
}

// One row for the summary test: the notes in the order they are made, the fallback reason, and the
// expected result. The paths text joins label:cause pairs with commas, or is the bare reason when
// there are no notes.
struct NotesCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> notes;  // label, error text
  const char* reason;
  Cause cause;
  std::optional<std::uint32_t> hresult;
  std::string paths;
};

TEST(MicFailureNotes, SummaryPrefersDecisiveCausesThenAnyKnownThenTheReason) {
  // The first case shows the ranking: device_removed is noted first, but device_in_use is decisive
  // and wins, together with its code. If each note is "other", the reason supplies the cause while
  // the code still comes from the notes, as with 0x12345678.
  const NotesCase cases[] = {
      {"a decisive cause noted later wins",
       {{"raw", "no longer available"}, {"aec3", "failed 0x8889000A"}},
       "raw_pcm_stalled",
       Cause::device_in_use,
       0x8889000Au,
       "raw:device_removed,aec3:device_in_use"},
      {"the first cause that is not other",
       {{"raw", "boom"}, {"aec3", "device is not available"}},
       "aec3_no_frames",
       Cause::device_removed,
       std::nullopt,
       "raw:other,aec3:device_removed"},
      {"no notes: the reason code",
       {},
       "raw_pcm_stalled",
       Cause::no_frames,
       std::nullopt,
       "raw_pcm_stalled"},
      {"all other: the reason, with the first code found",
       {{"raw", "boom"}, {"aec3", "failed 0x12345678"}},
       "device_not_available",
       Cause::device_removed,
       0x12345678u,
       "raw:other,aec3:other"},
      {"default input missing",
       {},
       "default_input_missing",
       Cause::no_device,
       std::nullopt,
       "default_input_missing"},
      {"unsupported sample format",
       {},
       "unsupported_sample_format",
       Cause::unsupported_format,
       std::nullopt,
       "unsupported_sample_format"},
      {"an unknown reason", {}, "spawn_failed", Cause::other, std::nullopt, "spawn_failed"},
  };
  for (const NotesCase& c : cases) {
    SCOPED_TRACE(c.name);
    MicFailureNotes notes;
    // Called once per case, which is the single attempt expected below.
    notes.start_attempt();
    for (const auto& [label, text] : c.notes) notes.note_error(label, text);
    const MicFailureSummary summary = notes.summary(c.reason);
    EXPECT_EQ(summary.cause, c.cause);
    EXPECT_EQ(summary.hresult, c.hresult);
    EXPECT_EQ(summary.paths, c.paths);
    EXPECT_EQ(summary.attempts, 1u);
  }
}

TEST(MicFailureNotes, NineNotesKeepEightButTheFirstCauseOfTheCaptureStays) {
  MicFailureNotes notes;
  notes.start_attempt();
  notes.note_cause("aec3", Cause::no_frames);
  // A new attempt clears the notes but keeps the first cause and raises the attempt count to 2.
  notes.start_attempt();
  EXPECT_TRUE(notes.notes().empty());
  for (int i = 0; i < 8; ++i) notes.note_error("raw", "boom");
  // The list is already full with eight entries, so this note is classified and its cause
  // returned, but it is not stored.
  EXPECT_EQ(notes.note_error("input_config", "access is denied"), Cause::access_denied);
  EXPECT_EQ(notes.notes().size(), MicFailureNotes::max_notes);
  const MicFailureSummary summary = notes.summary("spawn_failed");
  EXPECT_EQ(summary.paths,
            "raw:other,raw:other,raw:other,raw:other,raw:other,raw:other,raw:other,raw:other");
  // The ninth note's access_denied has no say here: the eight kept notes are all "other", and the
  // reason "spawn_failed" maps to "other" too.
  EXPECT_EQ(summary.cause, Cause::other);
  // Comes from the note of the first attempt, which is no longer in the list.
  EXPECT_EQ(summary.first_cause, Cause::no_frames);
  EXPECT_EQ(summary.attempts, 2u);
}

TEST(MicFailureNotes, ADroppedNoteStillSetsAMissingFirstCause) {
  MicFailureNotes notes;
  // With nothing noted, the first cause falls back to what the reason gives. Asking for a summary
  // does not fix it, since the note that follows can still set it.
  EXPECT_EQ(notes.summary("x").first_cause, Cause::other);
  notes.note_cause("device_gate", Cause::no_device);
  EXPECT_EQ(notes.first_cause(), Cause::no_device);
  // No attempt was started, so the count is 0; noting a cause does not raise it.
  EXPECT_EQ(notes.summary("x").attempts, 0u);
}

TEST(MicFailureNotes, TheMarkerWritesTheCauseAndAnUpperCaseCodeOrNone) {
  MicFailureSummary summary;
  summary.cause = Cause::access_denied;
  summary.hresult = 0x80070005u;
  EXPECT_EQ(cause_marker(summary), "[mic_cause=access_denied hr=0x80070005]");
  summary.cause = Cause::device_in_use;
  // A small value shows the padding: the marker always writes eight upper-case digits, so 0xabcd
  // becomes 0x0000ABCD.
  summary.hresult = 0x0000abcdu;
  EXPECT_EQ(cause_marker(summary), "[mic_cause=device_in_use hr=0x0000ABCD]");
  summary.cause = Cause::no_frames;
  // Without a code the field stays in the marker as "hr=none" and is not left out.
  summary.hresult.reset();
  EXPECT_EQ(cause_marker(summary), "[mic_cause=no_frames hr=none]");
}

}  // namespace
}  // namespace speaker::microphone::access

/*
 * Writes the JSON of the three replies whose keys depend on their state or are shared between
 * them, so they have hand-written codecs where the other records list their fields. A verification
 * result's keys go through one helper, which lets a finished buffered status carry them beside its
 * own "status" key instead of nesting them. Reading any of the three returns an error.
 */
#include "speaker_verification/records.h"

namespace speaker_verification::commands {

// The caller opens and closes the object, and may write other keys before these.
void write_result_keys(core::json::Writer& writer, const VerificationResult& result) {
  writer.key("matched");
  writer.boolean(result.matched);
  writer.key("speaker");
  // An absent speaker is written as null, so the key is present either way.
  if (result.speaker) {
    core::json::Codec<Speaker>::write(writer, *result.speaker);
  } else {
    writer.null();
  }
  writer.key("confidence");
  writer.floating32(result.confidence);
  writer.key("needs_enrollment");
  writer.boolean(result.needs_enrollment);
  writer.key("needs_confirmation");
  writer.boolean(result.needs_confirmation);
}

}  // namespace speaker_verification::commands

namespace core::json {

using speaker_verification::commands::BufferedStatus;
using speaker_verification::commands::EnrollOutcome;
using speaker_verification::commands::OutcomeKind;
using speaker_verification::commands::VerificationResult;

// Replies only: the interface never sends these back.
Status Codec<VerificationResult>::read(Value, VerificationResult&) {
  return error("a verification result is never read");
}
Status Codec<BufferedStatus>::read(Value, BufferedStatus&) {
  return error("a buffered status is never read");
}
Status Codec<EnrollOutcome>::read(Value, EnrollOutcome&) {
  return error("an enrolment outcome is never read");
}

void Codec<VerificationResult>::write(Writer& writer, const VerificationResult& in) {
  writer.begin_object();
  speaker_verification::commands::write_result_keys(writer, in);
  writer.end_object();
}

void Codec<BufferedStatus>::write(Writer& writer, const BufferedStatus& in) {
  writer.begin_object();
  writer.key("status");
  // The presence of a result alone picks the form, and accumulated_seconds is left out once there
  // is one. With no result and 2.5 seconds held, the reply is
  // {"status":"buffering","accumulated_seconds":2.5}.
  if (in.result) {
    writer.string("done");
    speaker_verification::commands::write_result_keys(writer, *in.result);
  } else {
    writer.string("buffering");
    writer.key("accumulated_seconds");
    writer.floating32(in.accumulated_seconds);
  }
  writer.end_object();
}

void Codec<EnrollOutcome>::write(Writer& writer, const EnrollOutcome& in) {
  writer.begin_object();
  writer.key("outcome");
  // The "outcome" key is already written here, so a new OutcomeKind needs a case that supplies its
  // value.
  switch (in.kind) {
    case OutcomeKind::enrolled:
    case OutcomeKind::merged:
      writer.string(in.kind == OutcomeKind::enrolled ? "enrolled" : "merged");
      writer.key("speaker");
      Codec<speaker_verification::commands::SpeakerInfo>::write(writer, in.speaker);
      break;
    case OutcomeKind::name_exists:
      writer.string("name_exists");
      writer.key("candidates");
      writer.begin_array();
      // No candidates gives an empty array, not a missing key.
      for (const auto& c : in.candidates) {
        Codec<speaker_verification::commands::SpeakerCandidate>::write(writer, c);
      }
      writer.end_array();
      break;
  }
  writer.end_object();
}

}  // namespace core::json

/*
 * Maps each way the echo-cancelling path can end to a fixed text spelled like its enumerator.
 */
#include "speaker/microphone/paths.h"

namespace speaker::microphone::types {

std::string_view name(Aec3OutcomeKind kind) {
  switch (kind) {
    case Aec3OutcomeKind::Unavailable:
      return "Unavailable";
    case Aec3OutcomeKind::IntegrityFailure:
      return "IntegrityFailure";
    case Aec3OutcomeKind::DefaultInputChanged:
      return "DefaultInputChanged";
    case Aec3OutcomeKind::Stalled:
      return "Stalled";
    case Aec3OutcomeKind::DeviceLost:
      return "DeviceLost";
    case Aec3OutcomeKind::Stopped:
      return "Stopped";
  }
  // Reached only by a value outside the enumerators, which then reads like a stop.
  return "Stopped";
}

}  // namespace speaker::microphone::types

#include "meeting_detector/app.h"

#include <fmt/format.h>

namespace meeting_detector {

std::string_view display_name(MeetingApp app) {
  switch (app) {
    case MeetingApp::Zoom:
      return "Zoom";
    case MeetingApp::GoogleMeet:
      return "Google Meet";
    case MeetingApp::Teams:
      return "Teams";
  }
  return "Zoom";
}

std::string optional_name(std::optional<MeetingApp> app) {
  if (!app.has_value()) return "None";
  return fmt::format("Some(\"{}\")", display_name(*app));
}

}  // namespace meeting_detector

/*
 * Turns the raw answers of a MacSystem into permission states and acts on them. state() sends each
 * id to a rule that reads the privacy database, a framework status, a folder listing or a mix of
 * these. request() reads that state first and then returns, opens the settings pane or prompts.
 * The flags link the calls: request() sets them, files() and media_library() look at theirs before
 * listing an undecided folder, and the screen and accessibility ones turn a repeated request into
 * a visit to the pane.
 */
#include "permissions/mac_rules.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/utf8.h"
#include "logging/logging.h"

namespace permissions::mac {
namespace {

using State = PermissionState;

struct PaneRow {
  std::string_view id;
  std::string_view pane;
};

// Each pane is appended to settings_prefix. Notifications have no row because settings_address()
// builds theirs separately, with the bundle identifier.
constexpr std::array<PaneRow, 6> panes{{{"files", "Privacy_FilesAndFolders"},
                                        {"microphone", "Privacy_Microphone"},
                                        {"system_audio", "Privacy_AudioCapture"},
                                        {"accessibility", "Privacy_Accessibility"},
                                        {"media_library", "Privacy_Media"},
                                        {"screen_recording", "Privacy_ScreenCapture"}}};

// These are the names tccutil takes, without the kTCCService prefix that the preflights use. An
// empty list is how reset() recognises an id it must refuse, notifications among them.
std::vector<std::string_view> reset_services(std::string_view id) {
  if (id == "files") {
    return {"SystemPolicyDesktopFolder", "SystemPolicyDocumentsFolder",
            "SystemPolicyDownloadsFolder"};
  }
  if (id == "microphone") return {"Microphone"};
  if (id == "system_audio") return {"AudioCapture"};
  if (id == "accessibility") return {"Accessibility"};
  if (id == "media_library") return {"MediaLibrary"};
  if (id == "screen_recording") return {"ScreenCapture"};
  return {};
}

// `on_allowed` is what a 0 means to the caller. An empty optional equals neither 0 nor 1, so a
// preflight that is unavailable ends as NotDetermined without a check of its own.
State from_preflight(std::optional<int> answer, State on_allowed) {
  if (answer == 0) return on_allowed;
  if (answer == 1) return State::Denied;
  return State::NotDetermined;
}

}  // namespace

MacRules::MacRules(std::shared_ptr<MacSystem> system) : system_(std::move(system)) {}

std::optional<std::filesystem::path> MacRules::known_folder(std::string_view name) {
  std::optional<std::filesystem::path> home = system_->home();
  if (!home.has_value()) return std::nullopt;
  return *home / name;
}

PermissionState MacRules::microphone() {
  const std::optional<long> status = system_->microphone_status();
  if (!status.has_value()) return State::Denied;
  if (*status == 3) return State::Granted;
  if (*status == 0) return State::NotDetermined;
  // Covers both a restricted microphone (1) and a refused one (2).
  return State::Denied;
}

PermissionState MacRules::preflight_state(std::string_view service, State on_allowed) {
  return from_preflight(system_->tcc_preflight(service), on_allowed);
}

PermissionState MacRules::notifications() {
  // Has to come first: without a notification center there is no status to wait for, and Granted
  // makes request() return with nothing to ask.
  if (!system_->has_notification_center()) return State::Granted;
  const std::optional<long> status = system_->notification_status(notification_settings_wait);
  // A wait that ran out counts as undecided, not as a refusal.
  if (!status.has_value() || *status == 0) return State::NotDetermined;
  if (*status == 1) return State::Denied;
  // Every status above 1 lands here, so provisional authorization (3) counts as Granted as well.
  return State::Granted;
}

PermissionState MacRules::files() {
  const bool asked = flags_.files_asked.load();
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> pairs{{
      {"kTCCServiceSystemPolicyDesktopFolder", "Desktop"},
      {"kTCCServiceSystemPolicyDocumentsFolder", "Documents"},
      {"kTCCServiceSystemPolicyDownloadsFolder", "Downloads"},
  }};
  bool all_granted = true;
  bool any_denied = false;
  for (const auto& [service, folder_name] : pairs) {
    const std::optional<int> answer = system_->tcc_preflight(service);
    const std::optional<std::filesystem::path> folder = known_folder(folder_name);
    State state = from_preflight(answer, State::Granted);
    // Listing an undecided folder can itself raise the system's prompt, so that is tried only
    // after request() has asked. A Denied folder is tried in any case, and a listing that works
    // overrules the database.
    const bool listable_if_tried =
        state != State::Granted && folder.has_value() && (state == State::Denied || asked);
    if (listable_if_tried && system_->can_list(*folder)) state = State::Granted;
    all_granted = all_granted && state == State::Granted;
    any_denied = any_denied || state == State::Denied;
  }
  // One refused folder outweighs undecided ones. With answers 0, 1 and none before any request, a
  // Documents folder that cannot be listed gives Denied; if it can be listed, Downloads is still
  // undecided and the result is NotDetermined.
  if (all_granted) return State::Granted;
  return any_denied ? State::Denied : State::NotDetermined;
}

PermissionState MacRules::media_library() {
  const std::optional<int> answer = system_->tcc_preflight("kTCCServiceMediaLibrary");
  if (answer == 0) return State::Granted;
  const State fallback = answer == 1 ? State::Denied : State::NotDetermined;
  // Reading the state must not touch the folder before request() has; a recorded denial is still
  // put to the test below.
  if (answer != 1 && !flags_.media_asked.load()) return State::NotDetermined;
  const std::optional<std::filesystem::path> music = known_folder("Music");
  if (!music.has_value()) return fallback;
  const std::filesystem::path library = *music / "Music";
  // Falls back to the outer folder where the inner one does not exist, so that a missing library
  // is not taken for a refusal.
  const std::filesystem::path tried = system_->is_directory(library) ? library : *music;
  return system_->can_list(tried) ? State::Granted : fallback;
}

PermissionState MacRules::state(std::string_view id) {
  if (id == "microphone") return microphone();
  if (id == "system_audio") return preflight_state("kTCCServiceAudioCapture", State::Granted);
  if (id == "screen_recording") {
    // The live check decides first. When it says no although the database already allows the
    // service, the state is RestartRequired, for which request() has nothing to ask.
    if (system_->screen_capture_preflight()) return State::Granted;
    return preflight_state("kTCCServiceScreenCapture", State::RestartRequired);
  }
  if (id == "accessibility") {
    if (system_->accessibility_trusted()) return State::Granted;
    return preflight_state("kTCCServiceAccessibility", State::Granted);
  }
  if (id == "notifications") return notifications();
  if (id == "files") return files();
  if (id == "media_library") return media_library();
  return State::Denied;
}

std::optional<std::string> MacRules::settings_address(std::string_view id) {
  if (id == "notifications") {
    return fmt::format("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id={}",
                       system_->bundle_identifier());
  }
  for (const PaneRow& row : panes) {
    if (row.id == id) return fmt::format("{}{}", settings_prefix, row.pane);
  }
  return std::nullopt;
}

Status MacRules::open_settings(std::string_view id) {
  const std::optional<std::string> address = settings_address(id);
  if (!address.has_value()) return error(fmt::format("unknown permission {}", id));
  // Success means only that the program was started; nothing waits for the pane to appear.
  if (Status started = system_->start_program("open", {*address}); !started.has_value()) {
    return error(fmt::format("cannot open System Settings: {}", started.error()));
  }
  return {};
}

Status MacRules::request(std::string_view id) {
  const State current = state(id);
  if (current == State::Granted || current == State::RestartRequired) return {};
  // Unknown ids leave here too: state() calls them Denied, and open_settings() answers with the
  // error. Everything below deals with NotDetermined.
  if (current == State::Denied) return open_settings(id);
  if (id == "files") {
    for (std::string_view name : {"Desktop", "Documents", "Downloads"}) {
      if (auto folder = known_folder(name)) system_->touch(*folder);
    }
    // Raised after the touches, so files() does not list undecided folders on the strength of a
    // request that has not reached them yet.
    flags_.files_asked = true;
    return {};
  }
  if (id == "microphone") {
    system_->request_microphone();
    return {};
  }
  if (id == "system_audio") return system_->request_audio_capture(system_prompt_wait);
  if (id == "accessibility") {
    // exchange() hands back the old value: the first request finds false and prompts, later ones
    // find true and open the pane until a reset() clears the flag.
    if (flags_.accessibility_asked.exchange(true)) return open_settings(id);
    system_->prompt_accessibility();
    return {};
  }
  if (id == "notifications") {
    if (!system_->has_notification_center()) return error("notifications need the app bundle");
    system_->request_notifications(system_prompt_wait);
    return {};
  }
  if (id == "media_library") {
    if (auto music = known_folder("Music")) {
      system_->touch(*music);
      system_->touch(*music / "Music");
    }
    flags_.media_asked = true;
    return {};
  }
  if (id == "screen_recording") {
    if (flags_.screen_asked.exchange(true)) return open_settings(id);
    system_->request_screen_capture();
    return {};
  }
  return open_settings(id);
}

Status MacRules::reset(std::string_view id) {
  const std::vector<std::string_view> services = reset_services(id);
  if (services.empty()) return error(fmt::format("{} can't be reset here", id));
  const std::string bundle = system_->bundle_identifier();
  // A failure midway is not rolled back. If the Documents reset fails, Desktop stays reset,
  // Downloads is not attempted and the flags keep their values.
  for (std::string_view service : services) {
    Result<ProgramRun> run =
        system_->run_program("/usr/bin/tccutil", {"reset", std::string(service), bundle});
    if (!run.has_value()) return error(fmt::format("cannot run tccutil: {}", run.error()));
    logging::write("[permissions] reset {} for {}: {}", service, bundle, run->status_text);
    if (run->exit_status != 0) {
      // The program's raw bytes are made valid UTF-8 before they go into the error text.
      const std::string output = core::utf8::to_valid(run->error_output);
      return error(fmt::format("tccutil reset {} failed: {}", service,
                               core::utf8::trim_white_space(output)));
    }
  }
  // Both are cleared whichever id was reset, so the next undecided request prompts again. The
  // files and media flags stay as they are.
  flags_.screen_asked = false;
  flags_.accessibility_asked = false;
  return {};
}

Status MacRules::reset_and_request(std::string_view id) {
  // The reset has to finish first, because request() reads the state anew and looks at the flags
  // just cleared.
  if (Status reset_done = reset(id); !reset_done.has_value()) return reset_done;
  if (id == "microphone") return {};
  return request(id);
}

Status MacRules::reveal_app() {
  Result<std::filesystem::path> exe = system_->executable_path();
  if (!exe.has_value()) return error(exe.error());
  // Climbs from the executable to the nearest bundle: from X.app/Contents/MacOS/x it takes three
  // steps up to reach X.app.
  for (std::filesystem::path p = *exe; !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".app") {
      if (Status started = system_->start_program("open", {"-R", p.string()});
          !started.has_value()) {
        return error(fmt::format("cannot open Finder: {}", started.error()));
      }
      return {};
    }
    // A root path is its own parent, so without this the climb would never end outside a bundle.
    if (p == p.parent_path()) break;
  }
  return error("Brisvale is not running from an app bundle");
}

}  // namespace permissions::mac

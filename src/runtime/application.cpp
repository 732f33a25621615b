#include "runtime/application.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "api/chat/registry.h"
#include "app_context/context.h"
#include "auth/flows/account.h"
#include "auth/flows/commands.h"
#include "auth/session/current_user.h"
#include "auth/session/install.h"
#include "auth/session/invalidate.h"
#include "auth/state/app_state.h"
#include "auth/token.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "backend_auth/access_token.h"
#include "backend_auth/db_key.h"
#include "capture/area.h"
#include "capture/screenshot.h"
#include "core/blocking_pool.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "crash_reporting/crash_reporting.h"
#include "db/user_db/conversations/transcript_append.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "db/user_db/spool/reconcile.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "lumivar/files/media_route.h"
#include "lumivar/send/links.h"
#include "lumivar/term/lifecycle.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/help.h"
#include "lumivar/web/data_store.h"
#include "lumivar/web/environment.h"
#include "mcp_server/server.h"
#include "meeting_context/journal.h"
#include "meeting_context/startup.h"
#include "meeting_detector/desktop_hooks.h"
#include "meeting_detector/linux_probe.h"
#include "meeting_detector/runner.h"
#include "meeting_detector/state.h"
#include "meeting_pi/documents/requests.h"
#include "meeting_pi/lifecycle.h"
#include "meeting_pi/transport/relay.h"
#include "meeting_pi/workspace_folder.h"
#include "mode_files/meeting_documents.h"
#include "mode_files/repomix_snapshot/runtime_dir.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/startup.h"
#include "mode_files/storage/path_rules.h"
#include "mode_files/workspace_commands/commands.h"
#include "permissions/commands.h"
#include "platform/desktop/autostart.h"
#include "platform/desktop/deep_link.h"
#include "platform/desktop/machine_id.h"
#include "platform/desktop/single_instance.h"
#if BRISVALE_DEV_BUILD
#include "platform/dev_probe/dev_probe.h"
#endif
#include "platform/audio/audio_server.h"
#include "platform/input/global_shortcuts.h"
#include "platform/screen/screen.h"
#include "rag/seams.h"
#include "runtime/audio_prewarm.h"
#include "runtime/command_table.h"
#include "runtime/dev_env.h"
#include "runtime/media_scheme.h"
#include "runtime/ort_library.h"
#include "runtime/panel.h"
#include "runtime/platform_checks.h"
#include "runtime/restart.h"
#include "runtime/startup_gate.h"
#include "shell/autostart_commands.h"
#include "shell/external_links.h"
#include "shortcuts/commands.h"
#include "shortcuts/handler.h"
#include "slow_call/slow_call.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker/microphone/capture_state.h"
#include "speaker/vora/session.h"
#include "speaker_diarization/commands.h"
#include "speaker_diarization/service.h"
#include "speaker_verification/context.h"
#include "speaker_verification/silero_vad/silero_vad.h"
#include "updates/links.h"
#include "window/assist_detectability.h"
#include "window/click_through.h"
#include "window/links.h"
#include "window/main_window.h"
#include "window/main_window_commands.h"
#include "window/startup_milestones.h"
#include "window/summary.h"

namespace runtime::application {
namespace fs = std::filesystem;
namespace {

// The context thread's stack (8 MiB): the generated context is built on a thread
// of known stack size, whatever the main thread's limit is.
constexpr std::size_t context_stack_bytes = 0x800000;

void log_line(std::string line) { logging::write("{}", line); }

// The stop signals reach the main loop through a pipe: the handler only writes
// the signal's number into it (async-signal-safe), and the thread "signal-watch"
// reads it and ends the loop. A handler rather than blocked signals, because
// libraries start threads of their own (JavaScriptCore even before main) whose
// signal masks we do not control.
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  (void)!::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

void install_stop_signal_handlers() {
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return;
  (void)::fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

struct ContextJob {
  std::optional<app_context::Context> context;
  bool panicked = false;
};

void* generate_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context.emplace(app_context::generate());
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

void set_variable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

// Ends the main loop on the first stop signal.
void watch_stop_signals(std::shared_ptr<platform::desktop::Desktop> desktop) {
  if (stop_pipe[0] < 0) return;
  Status started = run_events::spawn_detached("signal-watch", [desktop] {
    unsigned char signal_number = 0;
    ssize_t n = 0;
    do {
      n = ::read(stop_pipe[0], &signal_number, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return;
    logging::write("[startup] stopping on signal {}", static_cast<int>(signal_number));
    desktop->quit();
  });
  if (!started.has_value()) {
    logging::write("[thread-lifecycle] spawn_failed role=signal-watch error={}", started.error());
  }
}

// The second launch's hand-over reaches the handlers on the main thread.
platform::desktop::single_instance::SecondLaunchHandler second_launch_handler(
    const run_events::Hooks& hooks) {
  return [hooks](platform::desktop::single_instance::Launch launch) {
    (void)hooks.desktop->post_to_main([hooks, launch = std::move(launch)] {
      run_events::on_second_launch(hooks, launch.args, launch.working_dir);
    });
  };
}

// Whether a user id is stored, read on the blocking pool (the token store
// blocks).
boost::asio::awaitable<Result<bool>> user_id_stored() {
  auto read = [] { return auth::get_current_user_id(); };
  Result<std::optional<std::string>> id = co_await core::async::run_blocking(std::move(read));
  if (!id.has_value()) co_return error(id.error());
  co_return id->has_value();
}

// The detector task, in the mode the environment chooses, on the Linux probes.
void start_meeting_detector(const std::shared_ptr<platform::desktop::Desktop>& desktop,
                            const std::shared_ptr<platform::desktop::StateRegistry>& states) {
  auto detector_state = states->state<meeting_detector::state::MeetingDetectorState>();
  if (!detector_state.has_value()) {
    logging::write("[meeting_detector] not started: {}", detector_state.error());
    return;
  }
  meeting_detector::runner::Hooks hooks = meeting_detector::desktop_hooks(desktop, *detector_state);
  hooks.release_gate = [] {
    startup_gate::release_and_log(startup_gate::Trigger::meeting_detected);
  };
  if (auto audio = states->state<speaker::audio_state::AudioState>(); audio.has_value()) {
    hooks.capture_running = [audio = *audio] { return audio->is_capturing->get(); };
  }
  hooks.signed_in = user_id_stored;
  namespace probe = meeting_detector::linux_probe;
  auto sources = std::make_shared<const probe::Sources>(probe::system_sources());
  meeting_detector::runner::start(core::env::system_env(), std::move(hooks),
                                  {"linux", [sources] { return probe::detect(*sources); }},
                                  {"linux", [sources] { return probe::detect_simple(*sources); }},
                                  [](boost::asio::awaitable<void> task) {
                                    (void)core::async::runtime().spawn(std::move(task));
                                  });
}

}  // namespace

[[noreturn]] void fatal(std::string_view message) {
  if (logging::enabled()) {
    // The detailed log writes the line to standard error as well.
    logging::write("{}", message);
  } else {
    const std::string line = std::string(message) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
  std::_Exit(fatal_exit_code);
}

app_context::Context build_context() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_bytes);
  pthread_t thread{};
  const int created = pthread_create(&thread, &attributes, &generate_context, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(created)));
  }
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context.has_value()) {
    fatal("the generated application context panicked during its creation");
  }
  return std::move(*job.context);
}

setup_hook::Steps make_setup_steps(const AppHandle& app, const WiringOptions& options) {
  const std::shared_ptr<platform::desktop::Desktop> desktop = app.desktop;
  const std::shared_ptr<platform::desktop::StateRegistry> states = app.states;
  setup_hook::Steps steps;
  steps.mark = startup_gate::mark;
  steps.create_boot_main_window = [desktop] { return window::create_boot_main_window(*desktop); };
  steps.watch_main_thread = [desktop] {
    slow_call::watch_main_thread({.post_to_main = [desktop](std::function<void()> task) {
      return desktop->post_to_main(std::move(task));
    }});
  };
  steps.start_meeting_context = [desktop, states] {
    auto journals = states->state<meeting_context::MeetingContextJournalState>();
    if (!journals.has_value()) {
      logging::write("[MeetingContext] not started: {}", journals.error());
      return;
    }
    (void)meeting_context::start(*desktop, *journals);
  };
  // Lumivar: the work folder's start-up clean-up, the login-shell PATH, the
  // agent programs' help texts, and at sign-out every tab ends and media URLs
  // stop working.
  steps.start_lumivar = [desktop, states] {
    auto lumivar_state = states->state<lumivar::LumivarState>();
    if (!lumivar_state.has_value()) {
      logging::write("lumivar: not started: {}", lumivar_state.error());
      return;
    }
    lumivar::initialize(*desktop, *lumivar_state);
    // The agent programs' help texts are read once the heavy start-up work is
    // done, so the first agent tab does not wait for three "--help" runs.
    (void)core::async::runtime().spawn([]() -> boost::asio::awaitable<void> {
      co_await startup_gate::wait_for_heavy_work();
      lumivar::tool::warm_help();
    }());
  };
  // Source snapshots: events go to every window, and the packer runs from the
  // resources beside the executable.
  steps.start_source_snapshots = [desktop] {
    mode_files::source_snapshot::initialize(
        mode_files::app_handle::AppHandle::from_desktop(desktop),
        mode_files::repomix_snapshot::runtime_dir_for(executable_path().value_or(fs::path())));
  };
  // The MCP server: its setting is read at launch, and when it is on the server
  // starts as its own task (the hook does not wait for it).
  steps.read_mcp_setting = [desktop] {
    const app_context::SemanticVersion version = app_context::generate().package_info().version;
    mcp_server::server::configure(
        {.version = fmt::format("{}.{}.{}", version.major, version.minor, version.patch),
         .desktop = desktop});
    return mcp_server::server::read_setting();
  };
  steps.start_mcp_server = [] {
    (void)core::async::runtime().spawn(mcp_server::server::initialize());
  };
  // Meeting Pi, Lumivar, click-through, the panel and the meeting detector join
  // here, each in its own step, with their subsystems.
  steps.setup_global_shortcuts = [desktop, states]() -> Status {
    auto service = states->state<shortcuts::registration::ShortcutService>();
    auto registered = states->state<shortcuts::registration::RegisteredShortcuts>();
    if (!service.has_value() || !registered.has_value()) return {};
    return shortcuts::commands::setup_global_shortcuts(*desktop, **service, **registered,
                                                       core::env::system_env());
  };
  steps.setup_main_window = [desktop] { return window::setup_main_window(*desktop); };
  steps.start_click_through = [desktop] { window::click_through::start_watch(desktop); };
  steps.init_panel = [desktop] {
    return panel::init(*desktop, {.package_name = app_context::generate().package_info().name});
  };
  steps.read_device_id = [] { return platform::desktop::machine_id::device_id(); };
  steps.store_device_id = [](std::string id) {
    auth::token::refresh::session::set_device_id(std::move(id));
  };
  steps.add_autostart_plugin = [states, env = options.env, exe = options.executable]() -> Status {
    std::optional<fs::path> dir = platform::desktop::autostart::default_dir(*env);
    if (!dir) return error("no config folder for the autostart entry");
    BV_ASSIGN_OR_RETURN(std::unique_ptr<platform::desktop::autostart::Autostart> entry,
                        platform::desktop::autostart::Autostart::create({
                            .autostart_dir = *dir,
                            .executable = exe,
                            .args = {std::string(startup_gate::autostart_argument)},
                        }));
    BV_ASSIGN_OR_RETURN(auto slot, states->state<shell::autostart_commands::AutostartPlugin>());
    slot->add(shell::autostart_commands::from_entry(std::move(entry)));
    return {};
  };
  steps.spawn_audio_prewarm = [] {
    audio_prewarm::spawn_task({.voice_activity = speaker_verification::silero_vad::prewarm,
                               .noise_cancel = speaker::vora::prewarm},
                              {.mark = startup_gate::mark, .log = log_line});
  };
  steps.start_meeting_detector = [desktop, states] { start_meeting_detector(desktop, states); };
  steps.log = log_line;
  return steps;
}

run_events::Hooks make_run_hooks(const AppHandle& app) {
  const std::shared_ptr<platform::desktop::Desktop> desktop = app.desktop;
  run_events::Hooks hooks;
  hooks.desktop = desktop;
  hooks.autostart = startup_gate::autostart();
  hooks.mark = startup_gate::mark;
  hooks.create_summary = [desktop] { return window::summary::create(*desktop); };
  // Meeting Pi: one registry of workers for the process, its events to the main
  // window, every worker stopped at sign-out and at exit.
  {
    const fs::path repomix =
        mode_files::repomix_snapshot::runtime_dir_for(executable_path().value_or(fs::path()));
    meeting_pi::Links links = meeting_pi::default_links(
        repomix.empty() ? fs::path() : repomix.parent_path().parent_path());
    links.current_user_scope = []() -> Result<std::string> {
      BV_ASSIGN_OR_RETURN(const std::string uid, auth::require_logged_in());
      return core::crypto::sha256_hex(uid);
    };
    // Workers read the meeting-context journal through the host.
    links.read_journal_delta = [states = app.states](
                                   const std::string& meeting_id, const std::string& journal_id,
                                   std::uint64_t from_offset, std::uint64_t max_bytes,
                                   meeting_pi::ContextKind kind) -> Result<nlohmann::json> {
      BV_ASSIGN_OR_RETURN(std::shared_ptr<meeting_context::MeetingContextJournalState> journals,
                          states->state<meeting_context::MeetingContextJournalState>());
      const meeting_context::ExpectedKind expected =
          kind == meeting_pi::ContextKind::general ? meeting_context::ExpectedKind::general
                                                   : meeting_context::ExpectedKind::live_meeting;
      BV_ASSIGN_OR_RETURN(const meeting_context::JournalDeltaResult delta,
                          meeting_context::read_meeting_context_delta_for_current_owner(
                              *journals, meeting_id, journal_id, from_offset, max_bytes, expected));
      return nlohmann::json::parse(core::json::write(delta));
    };
    links.handle_document_request = [](const std::shared_ptr<meeting_pi::MeetingPiSession>& session,
                                       const std::string& id, const nlohmann::json& line) {
      meeting_pi::handle_document_request(session, id, line);
    };
    links.context_owner = [states = app.states](
                              const std::string& meeting_id,
                              const std::string& journal_id) -> Result<meeting_pi::ContextOwner> {
      BV_ASSIGN_OR_RETURN(std::shared_ptr<meeting_context::MeetingContextJournalState> journals,
                          states->state<meeting_context::MeetingContextJournalState>());
      BV_ASSIGN_OR_RETURN(
          meeting_context::ContextOwner owner,
          meeting_context::meeting_context_owner(*journals, meeting_id, journal_id));
      return meeting_pi::ContextOwner{.scope = std::move(owner.owner_scope), .kind = owner.kind};
    };
    links.context_workspace_dir = [](const std::string& mode_id,
                                     bool live) -> std::optional<fs::path> {
      const mode_files::context_workspace::Host host{
          .local_data_dir = core::paths::app_config_dir(core::env::system_env()),
          .signed_in_uid = [] { return auth::require_logged_in(); }};
      return meeting_pi::context_workspace_dir(host, mode_id, live);
    };
    links.mode_project_folder = [](const std::string& mode_id) {
      return mode_files::storage::mode_project_folder(mode_id);
    };
    links = meeting_pi::transport::with_model_relay(std::move(links),
                                                    core::async::runtime().executor());
    auto meeting_pi_state = std::make_shared<meeting_pi::MeetingPiState>(
        meeting_pi::with_desktop_events(std::move(links), desktop));
    app.states->manage(meeting_pi_state);
    (void)meeting_pi::initialize(*desktop, meeting_pi_state);
    hooks.shutdown_meeting_pi = [meeting_pi_state] { meeting_pi_state->shutdown_all(); };
  }
  // Lumivar: the agent tabs, none at launch; every tab ends at exit.
  {
    auto lumivar_state = std::make_shared<lumivar::LumivarState>();
    app.states->manage(lumivar_state);
    hooks.lumivar_on_exit = [lumivar_state] { lumivar::on_exit(*lumivar_state); };
  }
  hooks.reveal_summary = [desktop] { window::reveal_summary_window(*desktop); };
  hooks.open_summary_forced = [desktop] { (void)window::open_summary_window(*desktop, true); };
  // Keyboard window movement, Meeting Pi and Lumivar join with their subsystems.
  hooks.flush_crash_reporting = crash_reporting::flush;
  hooks.enable_from_relaunch_request = logging::enable_from_relaunch_request;
  hooks.write_audio = [](std::string line) { logging::write_audio("{}", line); };
  // A later launch's links (a sign-in return) reach the deep-link plugin.
  hooks.on_second_launch = [states = app.states](const std::vector<std::string>& args,
                                                 const std::string&) {
    if (auto links = states->state<platform::desktop::deep_link::DeepLinks>(); links.has_value()) {
      (void)(*links)->handle_launch(args);
    }
  };
  hooks.log = log_line;
  return hooks;
}

namespace {

// Whether a user is signed in, for the window commands that need one.
boost::asio::awaitable<Result<bool>> signed_in(
    std::shared_ptr<platform::desktop::Desktop> desktop,
    std::shared_ptr<auth::state::AppStateManager> state) {
  auto user = co_await auth::get_current_user(std::move(desktop), std::move(state));
  if (!user.has_value()) co_return error(user.error());
  co_return user->has_value();
}

// The back end's key for `uid`'s database. The key belongs to whoever is signed
// in when it arrives, so a sign-in change during the fetch refuses it rather
// than key one user's file with another's key.
boost::asio::awaitable<Result<std::string>> fetch_database_key(std::string uid,
                                                               db::user_db::host::KeyFetch mode) {
  backend_auth::AuthResult<std::string> key;
  if (mode == db::user_db::host::KeyFetch::backend_only) {
    key = co_await backend_auth::fetch_db_key();
  } else {
    key = co_await backend_auth::get_db_key();
  }
  if (!key.has_value()) co_return error(key.error().display());
  const Result<std::string> current = auth::require_logged_in();
  if (!current.has_value() || *current != uid) {
    co_return error("session changed during database key fetch");
  }
  co_return std::move(*key);
}

void window_milestone(window::startup_milestones::Milestone milestone) {
  using window::startup_milestones::Milestone;
  switch (milestone) {
    case Milestone::assist_bar_built:
      startup_gate::mark("assist_bar_built");
      return;
    case Milestone::first_summary_reveal:
      startup_gate::mark("first_summary_reveal");
      return;
    case Milestone::window_opened:
      startup_gate::release_and_log(startup_gate::Trigger::window_opened);
      return;
  }
}

}  // namespace

// Every page that reaches the router is served by the app scheme: pages of the
// in-app browser cannot reach the IPC scheme, and the router refuses the
// in-app browser's own webviews before this check.
std::function<Status(const platform::desktop::Invocation&)> plugin_access(
    std::shared_ptr<const app_context::Context> context) {
  return [context = std::move(context)](const platform::desktop::Invocation& call) -> Status {
    const app_context::Caller caller{
        .window_label = call.window_label, .webview_label = call.webview_label, .local_page = true};
    Result<app_context::Grant> granted = context->check_access(call.command, caller);
    if (!granted.has_value()) return error(std::move(granted).error());
    return {};
  };
}

void start(const AppHandle& app, setup_hook::Steps steps, run_events::Hooks hooks,
           std::function<void(std::string message)> on_fatal) {
  // The shared states, audio first: system-audio capture, then the ordered PCM channel.
  auto audio_state = std::make_shared<speaker::audio_state::AudioState>();
  app.states->manage(audio_state);
  // The sound server's device watch starts connecting now, so the device
  // commands answer from its snapshot by the time the interface asks.
  (void)platform::audio::server();
  app.states->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
  auto detector_state = std::make_shared<meeting_detector::state::MeetingDetectorState>();
  app.states->manage(detector_state);
  app.states->manage(app.desktop);
  app.states->manage(std::make_shared<shell::autostart_commands::AutostartPlugin>());
  // Speaker diarization: its commands reach the user database through the
  // desktop's context, and system-audio capture taps into its service.
  {
    const speaker_diarization::AppHandle diarization =
        speaker_verification::desktop_context(app.desktop);
    app.states->manage(std::make_shared<speaker_diarization::commands::State>(
        speaker_diarization::commands::State{diarization, nullptr}));
    speaker_diarization::install_capture_link(diarization);
  }
  app.states->manage(std::make_shared<platform::desktop::deep_link::DeepLinks>(
      [desktop = std::weak_ptr(app.desktop)](std::string_view event,
                                             std::string payload) -> Status {
        auto alive = desktop.lock();
        if (!alive) return error(std::string(platform::desktop::loop_ended_text));
        return alive->emit(event, std::move(payload));
      }));
  // Screen capture and global shortcuts reach the X display through connections
  // of their own; without a display they answer why not.
  std::shared_ptr<capture::area::CaptureState> capture_state;
  if (auto screen = platform::screen::create_x11(); screen.has_value()) {
    capture_state = std::make_shared<capture::area::CaptureState>(
        std::shared_ptr<platform::screen::ScreenSource>(std::move(*screen)));
  } else {
    logging::write("[capture] screen capture unavailable: {}", screen.error());
    capture_state = std::make_shared<capture::area::CaptureState>(nullptr, screen.error());
  }
  app.states->manage(capture_state);
  // A context send into an agent tab takes a screenshot of the caller's screen
  // and the mode's documents (the same documents a new agent tab is given).
  lumivar::install_send_links(
      {.capture = [desktop = std::weak_ptr(app.desktop), capture_state](
                      ipc::CallingWindow caller) -> boost::asio::awaitable<Result<std::string>> {
         auto alive = desktop.lock();
         if (!alive) co_return error(std::string(platform::desktop::loop_ended_text));
         co_return co_await capture::screenshot::capture_to_base64(alive, std::move(caller),
                                                                   capture_state);
       },
       .compose_sources = [](std::string_view mode_id) -> Result<std::string> {
         BV_ASSIGN_OR_RETURN(mode_files::context_workspace::ComposedDocument composed,
                             mode_files::workspace_commands::compose_mode_document(mode_id));
         return std::move(composed.document);
       }});
  // The in-app update announces its download to every window, waits while a
  // meeting is recorded and, once a staged update has its finishing run, ends
  // the application.
  updates::links::install(
      {.emit =
           [desktop = std::weak_ptr(app.desktop)](std::string_view event, std::string payload) {
             auto alive = desktop.lock();
             if (!alive) return;
             if (const Status sent = alive->emit(event, std::move(payload)); !sent.has_value()) {
               logging::write("[self-update] {} not sent: {}", event, sent.error());
             }
           },
       .quit =
           [desktop = std::weak_ptr(app.desktop)] {
             if (auto alive = desktop.lock()) alive->quit();
           },
       .meeting_busy = [] { return window::meeting_in_progress(window::links::current()); }});
  // The open meeting-context journals: none at launch.
  app.states->manage(std::make_shared<meeting_context::MeetingContextJournalState>());
  auto app_state = std::make_shared<auth::state::AppStateManager>();
  app.states->manage(app_state);
  app.states->manage(api::chat::ChatStreamCancellationRegistry::create());
  app.states->manage(std::make_shared<speaker::microphone::types::MicCaptureState>());
  // Bearer tokens, their refresh and the database key address the back-end client.
  auth::session::install();
  // A refresh the back end refuses ends the session: the stored sign-in goes and
  // the interface hears "auth:session-invalidated" and the signed-out status.
  backend_auth::set_refusal_hook(
      [desktop = std::weak_ptr(app.desktop), app_state](std::string_view /*code*/) {
        auto alive = desktop.lock();
        if (!alive) return;
        auth::session::invalidate(*alive, "session_expired");
        app_state->change(*alive, auth::state::AppState::unauthenticated, std::nullopt);
      });
  // What the window commands ask of the sign-in state and the click-through watch.
  window::links::Links links;
  links.signed_in = [desktop = app.desktop, app_state] { return signed_in(desktop, app_state); };
  links.system_audio_capturing = [audio_state]() -> std::optional<bool> {
    return audio_state->is_capturing->get();
  };
  links.request_click_through_evaluate = [desktop = app.desktop] {
    window::click_through::request_evaluate(*desktop);
  };
  links.queue_start_capture_request = [detector_state] {
    detector_state->queue_start_capture_request();
  };
  links.clear_pending_banner = [detector_state] { detector_state->clear_pending_banner(); };
  links.start_banner_cooldown = [detector_state](std::string_view app_display_name) {
    detector_state->set_cooldown(app_display_name);
  };
  window::links::install(std::move(links));
  // Every sign-in and every end of a session drop a queued start-capture request.
  auth::flows::commands::set_clear_start_capture_request(
      [detector_state] { detector_state->clear_start_capture_request(); });
  (void)auth::flows::account::add_teardown_listener(
      auth::flows::account::TeardownStep::clear_capture_request,
      [detector_state](platform::desktop::Desktop&) {
        detector_state->clear_start_capture_request();
      });
  // The window code's milestones are the start-up gate's marks and release.
  window::startup_milestones::set_hook(window_milestone);
  // Every retrieval store check releases the gate; init_rag waits for it and
  // marks its start and end.
  rag::seams::set_release_heavy_gate(
      [] { startup_gate::release_and_log(startup_gate::Trigger::rag_needed); });
  rag::seams::set_wait_heavy_gate([] { return startup_gate::wait_for_heavy_work(); });
  rag::seams::set_mark_milestone([](const std::string& phase) { startup_gate::mark(phase); });

  // Every keyed open of a user's database merges the meetings left in its spool
  // and tells the interface what it merged.
  db::user_db::host::set_signed_in_source([] { return auth::require_logged_in(); });
  db::user_db::host::set_stored_key_source(
      [](std::string_view uid) { return auth::token::storage::load_db_key(uid); });
  db::user_db::host::set_key_fetcher([](std::string uid, db::user_db::host::KeyFetch mode) {
    return fetch_database_key(std::move(uid), mode);
  });
  db::user_db::host::set_spool_merge(db::user_db::spool::reconcile_into);
  // Persistence-log lines name the back end they were written for.
  db::user_db::plog::set_backend_url_source([] { return auth::token::current_backend_url(); });
  db::user_db::conversations::install();
  // A mode's attached documents go into its context workspace.
  mode_files::workspace_commands::set_sources_provider(
      {.render_documents = mode_files::meeting_documents::render_documents_markdown});
  // The mode-file tables join every store opening; init_rag's upkeep follows it.
  mode_files::startup::install(app.desktop);
  // A mode's context workspace is composed from its source snapshot.
  mode_files::workspace_commands::set_sources_provider(
      {.load_snapshot = mode_files::source_snapshot::workspace_texts});
  db::user_db::spool::process_reconciler().set_emitter(
      [desktop = std::weak_ptr(app.desktop)](std::string_view event, std::string payload) {
        auto alive = desktop.lock();
        if (!alive) return;
        if (const Status sent = alive->emit(event, std::move(payload)); !sent.has_value()) {
          logging::write("[spool] {} not delivered: {}", event, sent.error());
        }
      });

  // Registered shortcuts and keyboard movement; fired keys reach the handler on
  // the main thread.
  auto shortcut_service = std::make_shared<shortcuts::registration::ShortcutService>();
  auto registered = std::make_shared<shortcuts::registration::RegisteredShortcuts>();
  auto moves = std::make_shared<shortcuts::movement::MoveWindowState>();
  if (auto service = platform::input::create_x11(); service.has_value()) {
    shortcut_service->service = std::move(*service);
    shortcut_service->service->set_handler(
        [desktop = std::weak_ptr(app.desktop), registered, moves](
            const platform::input::HotKey& hotkey, platform::input::KeyState state) {
          auto alive = desktop.lock();
          if (!alive) return;
          (void)alive->post_to_main([desktop, registered, moves, hotkey, state] {
            if (auto shown = desktop.lock()) {
              shortcuts::handler::on_global_shortcut(shown, *registered, moves, hotkey, state);
            }
          });
        });
  } else {
    shortcut_service->unavailable_reason = service.error();
    logging::write("[shortcuts] global shortcuts unavailable: {}", service.error());
  }
  app.states->manage(shortcut_service);
  app.states->manage(registered);
  app.states->manage(moves);
  hooks.stop_all_move_windows = [moves] { shortcuts::movement::stop_all_move_windows(*moves); };

  app.desktop->set_window_event_handler([hooks](const platform::desktop::WindowEvent& event) {
    panel::on_window_event(event);
    return run_events::on_window_event(hooks, event);
  });
  app.desktop->set_invoke_handler(command_table::make_invoke_handler(
      {.states = app.states, .plugin_access = app.plugin_access}));

  auto setup_failed = std::make_shared<bool>(false);
  (void)app.desktop->post_to_main(
      [steps = std::move(steps), on_fatal = std::move(on_fatal), setup_failed] {
        Status done = setup_hook::run(steps);
        if (done.has_value()) return;
        *setup_failed = true;
        on_fatal(std::move(done).error());
      });
  (void)app.desktop->post_to_main([hooks = std::move(hooks), setup_failed] {
    if (*setup_failed) return;
    run_events::on_ready(hooks);
  });
}

int run(const RunOptions& options) {
  install_stop_signal_handlers();
  startup_gate::set_process_clock();

  std::error_code ec;
  const fs::path working_dir = fs::current_path(ec);
  if (options.dev_build && !ec) {
    (void)dev_env::load({.working_dir = working_dir, .set = set_variable});
  }

  logging::initialize();

  const std::optional<fs::path> exe = executable_path();
  if (exe) {
    if (std::optional<std::string> ort = ort_library::export_path(
            *exe, [](const std::string& p) { set_variable(ort_library::variable, p); })) {
      logging::write("[linux] ONNX Runtime library: {}", *ort);
    }
  }
  for (std::string& line :
       platform_checks::lines(platform_checks::current_system(), core::env::system_env())) {
    log_line(std::move(line));
  }

  const auto context = std::make_shared<app_context::Context>(build_context());

  namespace single_instance = platform::desktop::single_instance;
  std::unique_ptr<single_instance::Primary> primary;
  {
    const std::optional<fs::path> runtime_dir = core::paths::runtime_dir(core::env::system_env());
    auto acquired = single_instance::acquire(
        {.runtime_dir = runtime_dir.value_or(fs::path())},
        {.args = options.args, .working_dir = ec ? std::string() : working_dir.string()});
    if (!acquired.has_value()) {
      logging::write("[single-instance] running without a single-instance guard: {}",
                     acquired.error());
    } else if (std::holds_alternative<single_instance::Forwarded>(*acquired)) {
      logging::write("[single-instance] handed the launch to the running instance");
      return 0;
    } else {
      primary = std::move(std::get<std::unique_ptr<single_instance::Primary>>(*acquired));
    }
  }

  platform::desktop::Options desktop_options;
  desktop_options.assets = context->asset_source();
  if (exe.has_value()) {
    desktop_options.default_icon =
        core::paths::shipped_resource(*exe, fs::path("icons") / "icon.png").value_or(fs::path());
  }
  desktop_options.refused_navigation = [context](std::string_view label, std::string_view url) {
    shell::external_links::open_refused_navigation(*context, label, url);
  };
  desktop_options.schemes.emplace_back(media_scheme::scheme_name, media_scheme::make_handler());
  // WebKitGTK's media player reads only network addresses: the media tokens are
  // served on a loopback route too, whose origin the pages read from the bridge.
  std::shared_ptr<lumivar::media::Route> media_route;
  if (auto route = lumivar::media::Route::start(); route.has_value()) {
    media_route = std::move(*route);
    desktop_options.scheme_origins.emplace_back(media_scheme::scheme_name, media_route->origin());
  } else {
    logging::write("[startup] media files cannot play: {}", route.error());
  }
  // The interface's local storage and caches outlive the run, in a private folder.
  if (const auto config = core::paths::app_config_dir(core::env::system_env())) {
    const fs::path webview = *config / "webview";
    std::error_code failed;
    fs::create_directories(webview, failed);
    if (!failed) fs::permissions(webview, fs::perms::owner_all, fs::perm_options::replace, failed);
    if (failed) {
      logging::write("[startup] interface storage kept in memory: {}", failed.message());
    } else {
      desktop_options.app_data_dir = webview;
    }
  }
  // The in-app browser's pages keep their data in a private folder of their own.
  if (const auto browser_data = lumivar::web::prepare_data_store(core::env::system_env())) {
    desktop_options.browser_data_dir = *browser_data;
  } else {
    logging::write("[startup] browser storage kept in memory: {}", browser_data.error());
  }
  lumivar::web::Environment browser_env = lumivar::web::environment();
  browser_env.content_protected = window::assist_detectability::content_protected;
  (void)lumivar::web::set_environment(std::move(browser_env));
  Result<std::unique_ptr<platform::desktop::Desktop>> created =
      platform::desktop::create(std::move(desktop_options));
  if (!created.has_value()) {
    fatal(fmt::format("error while building the application: {}", created.error()));
  }
  const AppHandle app{std::shared_ptr<platform::desktop::Desktop>(std::move(*created)),
                      std::make_shared<platform::desktop::StateRegistry>(), plugin_access(context)};
  app.states->manage(context);
#if BRISVALE_DEV_BUILD
  // Development builds serve the page probe when BRISVALE_PROBE_SOCKET asks for it.
  std::unique_ptr<platform::dev_probe::Probe> probe;
  if (auto path = platform::dev_probe::socket_path_from_env(
          core::env::system_env(), core::paths::runtime_dir(core::env::system_env()));
      !path.has_value()) {
    logging::write("[probe] not started: {}", path.error());
  } else if (path->has_value()) {
    auto started =
        platform::dev_probe::start(app.desktop, {.socket_path = **path, .allowed_uid = ::getuid()});
    if (started.has_value()) {
      probe = std::move(*started);
    } else {
      logging::write("[probe] not started: {}", started.error());
    }
  }
#endif

  run_events::Hooks hooks = make_run_hooks(app);
  start(app, make_setup_steps(app, {.executable = exe.value_or(fs::path())}), hooks,
        [](std::string message) { fatal(message); });
  // A link this launch was started with (the desktop's scheme handler) is current.
  if (auto links = app.states->state<platform::desktop::deep_link::DeepLinks>();
      links.has_value()) {
    (void)(*links)->handle_launch(options.args);
  }
  if (primary) {
    if (Status listening = primary->listen(second_launch_handler(hooks)); !listening.has_value()) {
      logging::write("[single-instance] second launches will not reach this instance: {}",
                     listening.error());
    }
  }
  watch_stop_signals(app.desktop);
  // A restart ends the loop; the new instance starts once this one is done.
  auto restart_requested = std::make_shared<std::atomic<bool>>(false);
  permissions::commands::set_restart([desktop = app.desktop, restart_requested] {
    *restart_requested = true;
    desktop->quit();
  });

  app.desktop->run();

  restart::finish(
      {// Later launches start a new instance from here on.
       .release_single_instance = [&primary] { primary.reset(); },
       .exit_handlers =
           [&hooks] {
             run_events::on_exit(hooks);
             logging::write("[startup] exit handlers done");
           },
       .start_new_instance =
           [&exe, &options] {
             if (!exe.has_value()) {
               logging::write("[permissions] restart: the executable's path is unknown");
               return;
             }
             Result<int> pid = restart::start_instance(*exe, options.args);
             if (pid.has_value()) {
               logging::write("[permissions] restart: new instance pid={}", *pid);
             } else {
               logging::write("[permissions] restart: cannot start the new instance: {}",
                              pid.error());
             }
           }},
      *restart_requested);
  // Never destroyed (see the header comment): detached threads may still hold it.
  static const auto* const kept = new std::shared_ptr<platform::desktop::Desktop>(app.desktop);
  (void)kept;
  return 0;
}

}  // namespace runtime::application

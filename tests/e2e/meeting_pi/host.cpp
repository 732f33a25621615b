// The back end of the Meeting Pi browser test: the shared transport host
// (support/e2e/transport_host.h) with the journal's, Meeting Pi's and the event bus's
// command rows, a signed-in user over a temporary user database, workers running the
// real worker script, and their model steps relayed to an in-process devserver stand-in.
//
//   meeting_pi_e2e_host <folder of the built test page>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "api/client/backend_access.h"
#include "core/child_process.h"
#include "core/crypto.h"
#include "core/runtime.h"
#include "db/user_db/user_db_fixture.h"
#include "devserver/devserver.h"
#include "ipc/event_commands.h"
#include "ipc/router.h"
#include "meeting_context/journal.h"
#include "meeting_pi/lifecycle.h"
#include "meeting_pi/registry.h"
#include "meeting_pi/transport/relay.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_groups/meeting_context.h"
#include "runtime/command_groups/meeting_pi.h"
#include "support/e2e/transport_host.h"

namespace {

// The page's command table, given as a type because make_invoke_handler_for takes it as a template
// argument. The rows of the three groups are joined into one tuple at compile time, so a new group
// is added here.
struct PiPageCommands {
  static constexpr auto rows = std::tuple_cat(runtime::command_groups::MeetingContextCommands::rows,
                                              runtime::command_groups::MeetingPiCommands::rows,
                                              ipc::event_commands::EventRows::rows);
};

// Starts from the default links and replaces those that depend on the local runtime, the user, the
// journals or the workspace. The lambdas hold journals by shared_ptr and workspace by value, so
// the returned links stay valid after the arguments are gone.
meeting_pi::Links worker_links(
    const std::shared_ptr<meeting_context::MeetingContextJournalState>& journals,
    const std::filesystem::path& workspace) {
  meeting_pi::Links links = meeting_pi::default_links({});
  // The program is looked up on each call, and a missing node becomes an error result for the
  // caller. bin is the folder that holds node: /usr/bin/node gives /usr/bin.
  links.runtime = []() -> Result<meeting_pi::WorkerRuntime> {
    auto node = core::child_process::find_program("node");
    if (!node) return error("Bundled Meeting Pi runtime is unavailable");
    return meeting_pi::WorkerRuntime{
        .node = *node,
        .script = std::filesystem::path(BRISVALE_SOURCE_DIR) / "resources/meeting-pi/runner.mjs",
        .bin = node->parent_path()};
  };
  // The scope is the SHA-256 of the uid in hex, not the uid itself. If the uid cannot be obtained,
  // that error is returned and nothing is hashed.
  links.current_user_scope = [journals]() -> Result<std::string> {
    BV_ASSIGN_OR_RETURN(const std::string uid,
                        db::user_db::host::signed_in_uid(*journals->app().host()));
    return core::crypto::sha256_hex(uid);
  };
  links.context_owner = [journals](
                            const std::string& meeting_id,
                            const std::string& journal_id) -> Result<meeting_pi::ContextOwner> {
    BV_ASSIGN_OR_RETURN(meeting_context::ContextOwner owner,
                        meeting_context::meeting_context_owner(*journals, meeting_id, journal_id));
    // Repacks the journal's owner into the type that meeting_pi declares under the same name. The
    // scope is moved out, so owner.owner_scope must not be read after this.
    return meeting_pi::ContextOwner{.scope = std::move(owner.owner_scope), .kind = owner.kind};
  };
  links.read_journal_delta =
      [journals](const std::string& meeting_id, const std::string& journal_id, std::uint64_t from,
                 std::uint64_t max, meeting_pi::ContextKind kind) -> Result<nlohmann::json> {
    // Any kind other than general is read as a live meeting, so a further kind would need its own
    // branch here.
    const auto expected = kind == meeting_pi::ContextKind::general
                              ? meeting_context::ExpectedKind::general
                              : meeting_context::ExpectedKind::live_meeting;
    BV_ASSIGN_OR_RETURN(const meeting_context::JournalDeltaResult delta,
                        meeting_context::read_meeting_context_delta_for_current_owner(
                            *journals, meeting_id, journal_id, from, max, expected));
    // Writes the typed delta as JSON text and parses it again, because the link returns an
    // nlohmann value.
    return nlohmann::json::parse(core::json::write(delta));
  };
  // Both arguments are ignored: every context shares the one workspace folder.
  links.context_workspace_dir = [workspace](const std::string&, bool) {
    return std::optional<std::filesystem::path>(workspace);
  };
  return links;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = e2e_host::page_folder_argument(argc, argv, "meeting_pi_e2e_host");
  if (!folder) return 2;
  auto server = devserver::Server::start({});
  if (!server) {
    std::cerr << "meeting_pi_e2e_host: " << server.error() << '\n';
    return 1;
  }
  // The callback keeps its own copy of the URL, taken once the server has started and its address
  // is known.
  api::client::backend_access::set_environment(
      {.base_url = [url = (*server)->base_url()]() -> Result<std::string> { return url; },
       .access_token = []() -> boost::asio::awaitable<api::client::backend_access::TokenResult> {
         co_return std::string("dev-access-token");
       }});
  user_db_test::FakeHost db;
  db.sign_in("e2e-user", "e2e-key");
  meeting_context::App app;
  app.host = [&db] {
    // The aliasing constructor with an empty owner gives a pointer that never deletes the host,
    // which belongs to db. db therefore has to outlive journals, and it does because it is
    // declared earlier.
    return std::shared_ptr<const db::user_db::host::Host>(std::shared_ptr<void>(), &db.host());
  };
  auto journals = std::make_shared<meeting_context::MeetingContextJournalState>(std::move(app));
  const std::filesystem::path workspace = db.host().temp_dir / "workspace";
  // Has to come before the agenda is written, since ofstream does not create missing folders.
  std::filesystem::create_directories(workspace);
  { std::ofstream(workspace / "agenda.md") << "1. Budget\n2. Launch date\n"; }

  core::async::Runtime& runtime = core::async::runtime();
  runtime.start();
  // Declared out here because the three callbacks below share it. It stays null until
  // before_serving fills it, as its events need the desktop that is passed in there.
  std::shared_ptr<meeting_pi::MeetingPiState> pi;
  const int status = e2e_host::serve({
      .name = "meeting_pi_e2e_host",
      .page_folder = *folder,
      .before_serving = [&](const std::shared_ptr<platform::desktop::Desktop>& desktop) -> Status {
        // The relay runs on the runtime's executor, which is why the runtime is started before
        // serve().
        meeting_pi::Links links = meeting_pi::transport::with_model_relay(
            worker_links(journals, workspace), runtime.executor());
        pi = std::make_shared<meeting_pi::MeetingPiState>(
            meeting_pi::with_desktop_events(std::move(links), desktop));
        return {};
      },
      .make_handler =
          [&](const std::shared_ptr<platform::desktop::StateRegistry>& states) {
            states->manage(journals);
            // Relies on before_serving having run, as pi would otherwise still be null.
            states->manage(pi);
            return ipc::router::make_invoke_handler_for<PiPageCommands>({.states = states});
          },
      .on_input_closed = [&pi] { pi->shutdown_all(); },
  });
  api::client::backend_access::set_environment({});
  return status;
}

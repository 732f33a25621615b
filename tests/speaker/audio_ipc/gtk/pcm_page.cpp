/*
 * Runs a real page in a desktop window against the PCM channel, so that a test can drive
 * registration and acknowledgement through the page's own calls. Scripts go out through evaluate,
 * and answers come back through the test_report command, which stores each outcome by id until
 * report takes it. The constructor starts the runtime, manages the states and installs the command
 * handler; open must succeed before scripts are run. Waiting goes through run_until, which keeps
 * the desktop's loop turning.
 */
#include "pcm_page.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "ipc/command.h"
#include "ipc/router.h"
#include "speaker/audio_ipc/channel_commands.h"

namespace pcm_page {
namespace {

namespace pd = platform::desktop;
namespace ai = speaker::audio_ipc;
using namespace std::chrono_literals;

constexpr auto wait_limit = 30s;

void test_report(std::shared_ptr<Reports> reports, std::string id, nlohmann::json outcome) {
  reports->by_id[id] = std::move(outcome);
}

// The real registration, keeping the page's channel for the test as well.
Result<std::uint64_t> register_channel(std::shared_ptr<Reports> reports,
                                       std::shared_ptr<ai::AudioPcmChannelState> state,
                                       std::shared_ptr<speaker::audio_state::AudioState> audio,
                                       std::shared_ptr<pd::Desktop> desktop,
                                       std::shared_ptr<pd::Channel> channel) {
  reports->channels.push_back(channel);
  return ai::register_audio_pcm_channel(std::move(state), std::move(audio), std::move(desktop),
                                        std::move(channel));
}

// Injected parameters are not sent by the page but filled from the state registry, so the states
// these functions take must be managed in the constructor. The rest are read from the call under
// the given keys.
struct PageCommands {
  static constexpr auto rows = std::tuple{
      ipc::sync<"test_report", &test_report>(ipc::injected, ipc::key("id"), ipc::key("outcome")),
      ipc::sync<"register_audio_pcm_channel", &register_channel>(
          ipc::injected, ipc::injected, ipc::injected, ipc::injected, ipc::key("channel")),
      ipc::sync<"ack_audio_pcm_batch", &ai::ack_audio_pcm_batch>(
          ipc::injected, ipc::key("registrationId"), ipc::key("lastSequence")),
  };
};

}  // namespace

PcmPage::PcmPage(const std::string& fixtures) {
  runtime.start();
  pd::Options options;
  options.assets = pd::folder_source(fixtures);
  auto made = pd::create(std::move(options));
  if (!made.has_value()) {
    // After a failed creation no state is managed and no handler installed; error_ keeps the
    // reason.
    error_ = made.error();
    return;
  }
  desktop = std::shared_ptr<pd::Desktop>(std::move(*made));
  states->manage(reports);
  states->manage(channel_state);
  states->manage(audio);
  states->manage(desktop);
  desktop->listen_all([this](const pd::Event& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e.name);
  });
  desktop->set_invoke_handler(
      ipc::router::make_invoke_handler_for<PageCommands>({.states = states, .runtime = &runtime}));
  app = speaker::capture_common::App{desktop, states};
}

PcmPage::~PcmPage() {
  std::unique_ptr<ai::Transport> left;
  {
    std::lock_guard lock(channel_state->transport_mutex);
    left = std::move(channel_state->transport);
  }
  if (left) left->shut_down();
  // Channels are dropped before the desktop reference, and the runtime stops last because the
  // invoke handler was given a raw pointer to it.
  reports->channels.clear();
  desktop.reset();
  runtime.stop();
  runtime.join();
}

Status PcmPage::open() {
  BV_TRY(desktop->create_window({.label = "main", .url = pd::app_url("pcm.html")}));
  const std::optional<nlohmann::json> ready = report("ready");
  if (!ready.has_value()) return error("the page did not report ready");
  if (!ready->value("hasBridge", false)) return error("the page has no bridge");
  return {};
}

std::optional<nlohmann::json> PcmPage::report(const std::string& id) {
  if (!desktop->run_until([&] { return reports->by_id.contains(id); }, wait_limit)) {
    return std::nullopt;
  }
  nlohmann::json got = reports->by_id.at(id);
  // Erased so the same id can be awaited again: a second register_page would otherwise return the
  // first outcome at once.
  reports->by_id.erase(id);
  return got;
}

Status PcmPage::evaluate(const std::string& script) {
  return desktop->evaluate_script("main", script);
}

Result<std::uint64_t> PcmPage::register_page(int channel_id) {
  BV_TRY(evaluate("register(" + std::to_string(channel_id) + ")"));
  const std::optional<nlohmann::json> got = report("registered");
  if (!got.has_value()) return error("no registration report");
  if (!got->value("ok", false)) return error(got->dump());
  return got->value("value", std::uint64_t{0});
}

bool PcmPage::heard(const std::string& name) {
  return desktop->run_until(
      [&] {
        // Names are never removed from the list, so an event heard before this call counts too.
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), name) != events_.end();
      },
      wait_limit);
}

}  // namespace pcm_page

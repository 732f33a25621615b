// The back end of the live speaker timeline end-to-end test (run.mjs drives it):
// the window layer's main loop, the application's own command table and router,
// and the test transport serving the test page and its socket. Diarization runs
// with its real worker, clusterer and publisher; only the speaker model is a stub
// that reads the voice from the samples (1, 2 or 3) and draws a seeded noisy
// vector around that voice's centre. Prints "READY <port> <token>" once serving;
// the input line "play" opens a diarization session and taps a scripted stream of
// three voices taking turns (512-sample frames, 32 ms apart on the audio clock),
// then prints "PLAYED <accepted> <dropped>"; the session stays open until the
// standard input closes, which ends the host.
//
//   diarization_e2e_host <folder of the built test page>
#include "db/user_db/host.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "platform/test_transport/server.h"
#include "runtime/command_table.h"
#include "speaker_diarization/service.h"
#include "speaker_diarization/worker.h"
#include "speaker_verification/context.h"

namespace {

namespace sd = speaker_diarization;

sd::worker::Embedder stub_embedder() {
  auto rng = std::make_shared<std::mt19937>(7);
  return [rng](std::span<const float> samples) -> Result<sd::worker::Embedded> {
    const auto who = static_cast<std::size_t>(samples.back());
    std::normal_distribution<float> noise(0.0f, 0.08f);
    std::vector<float> v(16);
    for (float& x : v) x = noise(*rng);
    v[who] += 1.0f;
    return sd::worker::Embedded{std::move(v), 1};
  };
}

// Six rounds of the three voices, 90 frames of speech and 12 of silence each,
// into the session opened here (left open, so the worker publishes every turn
// before the pipeline ends). Frames go in at 8 times real speed, so the queue
// of 128 frames never fills.
void play(sd::DiarizationService& service, const sd::AppHandle& handle,
          std::optional<sd::DiarizationSession>& session) {
  session.emplace(sd::DiarizationSession::start(service, handle));
  constexpr std::uint64_t t0 = 1'000'000;
  std::uint64_t frame = 0;
  const auto tap = [&](int who, int n) {
    const std::vector<float> samples(512, static_cast<float>(who));
    for (int i = 0; i < n; ++i) {
      service.tap(samples, who != 0, t0 + frame * 32);
      ++frame;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  };
  for (int round = 0; round < 6; ++round) {
    for (int who = 1; who <= 3; ++who) {
      tap(who, 90);
      tap(0, 12);
    }
  }
  // A session's start resets the counters.
  std::cout << "PLAYED " << service.frames_accepted() << ' ' << service.frames_dropped()
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: diarization_e2e_host <page folder>\n";
    return 2;
  }
  db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "e2e-user"; });
  db::user_db::host::set_stored_key_source(
      [](std::string_view) -> std::optional<std::string> { return "e2e-key"; });
  sd::worker::install_parts(
      {.make_embedder = [](std::shared_ptr<sd::HandleSlot>) { return stub_embedder(); },
       .make_clusterer = {},
       .make_publisher = {},
       .has_pending_links = {},
       .retry_links = {}});
  auto created = platform::desktop::create({});
  if (!created) {
    std::cerr << "diarization_e2e_host: " << created.error() << '\n';
    return 1;
  }
  const std::shared_ptr<platform::desktop::Desktop> shared(std::move(*created));
  platform::desktop::Desktop& desktop = *shared;
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(shared);
  auto started = platform::test_transport::Server::start({
      .post_to_main =
          [&desktop](std::function<void()> task) { return desktop.post_to_main(std::move(task)); },
      .handler = runtime::command_table::make_invoke_handler({.states = states}),
      .static_root = argv[1],
  });
  if (!started) {
    std::cerr << "diarization_e2e_host: " << started.error() << '\n';
    return 1;
  }
  platform::test_transport::Server& server = **started;
  desktop.listen_all([&server](const platform::desktop::Event& event) {
    server.deliver_event(event.name, event.payload_json, event.target);
  });
  const sd::AppHandle handle = speaker_verification::desktop_context(shared);
  sd::DiarizationService& service = sd::service();
  std::cout << "READY " << server.port() << ' ' << server.token() << std::endl;
  std::thread input([&] {
    std::optional<sd::DiarizationSession> session;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "play") play(service, handle, session);
    }
    session.reset();
    desktop.post_to_main([&desktop] { desktop.quit(); });
  });
  desktop.run();
  input.join();
  server.stop();
  return 0;
}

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
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "speaker_diarization/service.h"
#include "speaker_diarization/worker.h"
#include "speaker_verification/context.h"
#include "support/e2e/transport_host.h"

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
  const auto page = e2e_host::page_folder_argument(argc, argv, "diarization_e2e_host");
  if (!page) return 2;
  e2e_host::sign_in_fixed_user();
  sd::worker::install_parts(
      {.make_embedder = [](std::shared_ptr<sd::HandleSlot>) { return stub_embedder(); },
       .make_clusterer = {},
       .make_publisher = {},
       .has_pending_links = {},
       .retry_links = {}});
  std::optional<sd::AppHandle> handle;
  std::optional<sd::DiarizationSession> session;
  return e2e_host::serve({
      .name = "diarization_e2e_host",
      .page_folder = *page,
      .before_serving =
          [&handle](const std::shared_ptr<platform::desktop::Desktop>& desktop) -> Status {
        handle = speaker_verification::desktop_context(desktop);
        return {};
      },
      .make_handler = {},
      .on_line =
          [&](const std::string& line) {
            if (line == "play") play(sd::service(), *handle, session);
          },
      .on_input_closed = [&session] { session.reset(); },
  });
}

// The IPC commands of speaker verification and voiceprints: verification
// (init, verify, buffered verify, confirm, readiness, buffer reset), enrolment
// (from a clip, a file, the last verified buffer, the clash decision and its
// cancellation), the people commands (list, rename, delete, clear, merge) and
// the staged meeting voices (list, claim).
//
// Each async command runs its whole body on the blocking pool: extraction and
// database work never run on a runtime thread. A worker that does not finish
// answers "<command> join error: {}". The *_sync functions are those bodies,
// run against a Context and the engines given (the tests' fakes, or the
// process's). Events go to every window of the injected desktop.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "speaker_verification/audio_buffer.h"
#include "speaker_verification/context.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/model.h"
#include "speaker_verification/records.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace speaker_verification::commands {

struct Engines {
  embedding::SpeakerEmbedding* embedding = &embedding::process_embedding();
  audio_buffer::RollingBuffer* buffer = &audio_buffer::process_buffer();
  model::Locator locator = model::Locator::current();
};

Result<bool> init_speaker_verification_sync(const Engines& engines);
Result<VerificationResult> verify_speaker_sync(const Context& context, const Engines& engines,
                                               std::string_view audio_base64);
Result<BufferedStatus> verify_speaker_buffered_sync(const Context& context, const Engines& engines,
                                                    std::string_view audio_base64);
Result<SpeakerInfo> confirm_speaker_sync(const Context& context, const Engines& engines,
                                         std::string_view speaker_id,
                                         std::string_view audio_base64);
Result<EnrollOutcome> enroll_speaker_sync(const Context& context, const Engines& engines,
                                          std::string_view name, std::string_view audio_base64);
Result<EnrollOutcome> enroll_speaker_from_file_sync(const Context& context, const Engines& engines,
                                                    const std::string& path, std::string_view name);
Result<EnrollOutcome> enroll_speaker_from_buffer_sync(const Context& context,
                                                      const Engines& engines,
                                                      std::string_view name);
Result<SpeakersListResponse> get_speakers_sync(const Context& context);
Result<SpeakerInfo> update_speaker_name_sync(const Context& context, std::string_view speaker_id,
                                             std::string_view new_name);
Result<std::int32_t> clear_speakers_sync(const Context& context);
Result<SpeakerInfo> merge_speakers_sync(const Context& context, std::string_view from_id,
                                        std::string_view into_id);

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

// Synchronous commands (main thread).
bool is_speaker_verification_ready();
void reset_speaker_audio_buffer();
void cancel_speaker_enrollment();

// Async commands.
boost::asio::awaitable<Result<bool>> init_speaker_verification();
boost::asio::awaitable<Result<VerificationResult>> verify_speaker(DesktopPtr desktop,
                                                                  std::string audio_base64);
boost::asio::awaitable<Result<BufferedStatus>> verify_speaker_buffered(DesktopPtr desktop,
                                                                       std::string audio_base64);
boost::asio::awaitable<Result<SpeakerInfo>> confirm_speaker(DesktopPtr desktop,
                                                            std::string speaker_id,
                                                            std::string audio_base64);
boost::asio::awaitable<Result<EnrollOutcome>> enroll_speaker(DesktopPtr desktop, std::string name,
                                                             std::string audio_base64);
boost::asio::awaitable<Result<EnrollOutcome>> enroll_speaker_from_file(DesktopPtr desktop,
                                                                       std::string path,
                                                                       std::string name);
boost::asio::awaitable<Result<EnrollOutcome>> enroll_speaker_from_buffer(DesktopPtr desktop,
                                                                         std::string name);
boost::asio::awaitable<Result<EnrollOutcome>> finalize_speaker_enrollment(
    DesktopPtr desktop, std::string decision, std::optional<std::string> candidate_id);
boost::asio::awaitable<Result<SpeakersListResponse>> get_speakers(DesktopPtr desktop);
boost::asio::awaitable<Result<SpeakerInfo>> update_speaker_name(DesktopPtr desktop,
                                                                std::string speaker_id,
                                                                std::string new_name);
boost::asio::awaitable<Result<bool>> delete_speaker(DesktopPtr desktop, std::string speaker_id);
boost::asio::awaitable<Result<std::int32_t>> clear_speakers(DesktopPtr desktop);
boost::asio::awaitable<Result<SpeakerInfo>> merge_speakers(DesktopPtr desktop, std::string from_id,
                                                           std::string into_id);
boost::asio::awaitable<Result<std::vector<cluster_voiceprints::StagedClusterRow>>>
list_staged_clusters(DesktopPtr desktop, std::string conversation_id);
boost::asio::awaitable<Result<std::string>> claim_cluster_speaker(
    DesktopPtr desktop, std::string conversation_id, std::string cluster_id, std::string name,
    std::optional<bool> as_new_person);

}  // namespace speaker_verification::commands

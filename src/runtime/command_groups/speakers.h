// Speaker verification, voiceprint and diarization commands: one row per command (see
// ipc/command.h for the row vocabulary). Compiled in its own file, command_groups/speakers.cpp;
// runtime/command_table routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "platform/desktop/desktop.h"
#include "speaker_diarization/commands.h"
#include "speaker_diarization/model_status.h"
#include "speaker_verification/commands.h"

namespace runtime::command_groups {
namespace svc = speaker_verification::commands;
namespace diarization = speaker_diarization::commands;

struct SpeakersCommands {
  static constexpr auto rows = std::tuple{
      // Speaker verification and voiceprints.
      ipc::async<"init_speaker_verification", &svc::init_speaker_verification>(),
      ipc::sync<"is_speaker_verification_ready", &svc::is_speaker_verification_ready>(),
      ipc::sync<"reset_speaker_audio_buffer", &svc::reset_speaker_audio_buffer>(),
      ipc::sync<"cancel_speaker_enrollment", &svc::cancel_speaker_enrollment>(),
      ipc::async<"verify_speaker", &svc::verify_speaker>(ipc::injected, ipc::key("audioBase64")),
      ipc::async<"verify_speaker_buffered", &svc::verify_speaker_buffered>(ipc::injected,
                                                                           ipc::key("audioBase64")),
      ipc::async<"confirm_speaker", &svc::confirm_speaker>(ipc::injected, ipc::key("speakerId"),
                                                           ipc::key("audioBase64")),
      ipc::async<"enroll_speaker", &svc::enroll_speaker>(ipc::injected, ipc::key("name"),
                                                         ipc::key("audioBase64")),
      ipc::async<"enroll_speaker_from_file", &svc::enroll_speaker_from_file>(
          ipc::injected, ipc::key("path"), ipc::key("name")),
      ipc::async<"enroll_speaker_from_buffer", &svc::enroll_speaker_from_buffer>(ipc::injected,
                                                                                 ipc::key("name")),
      ipc::async<"finalize_speaker_enrollment", &svc::finalize_speaker_enrollment>(
          ipc::injected, ipc::key("decision"), ipc::key("candidateId")),
      ipc::async<"get_speakers", &svc::get_speakers>(ipc::injected),
      ipc::async<"update_speaker_name", &svc::update_speaker_name>(
          ipc::injected, ipc::key("speakerId"), ipc::key("newName")),
      ipc::async<"delete_speaker", &svc::delete_speaker>(ipc::injected, ipc::key("speakerId")),
      ipc::async<"clear_speakers", &svc::clear_speakers>(ipc::injected),
      ipc::async<"merge_speakers", &svc::merge_speakers>(ipc::injected, ipc::key("fromId"),
                                                         ipc::key("intoId")),
      ipc::async<"list_staged_clusters", &svc::list_staged_clusters>(ipc::injected,
                                                                     ipc::key("conversationId")),
      ipc::async<"claim_cluster_speaker", &svc::claim_cluster_speaker>(
          ipc::injected, ipc::key("conversationId"), ipc::key("clusterId"), ipc::key("name"),
          ipc::key("asNewPerson")),
      // Speaker diarization: the meeting being recorded and the queued voice links.
      ipc::async<"set_diarization_meeting_id", &diarization::set_diarization_meeting_id>(
          ipc::injected, ipc::key("meetingId")),
      ipc::async<"reconcile_diarization_links", &diarization::reconcile_diarization_links>(
          ipc::injected),
      // Whether speaker separation and voice recognition have usable models.
      ipc::async<"get_speaker_models_status",
                 &speaker_diarization::model_status::get_speaker_models_status>(),
  };
};

}  // namespace runtime::command_groups

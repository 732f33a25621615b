// Audio channel, capture, device and diagnostics commands: one row per command (see ipc/command.h
// for the row vocabulary). Compiled in its own file, command_groups/audio.cpp;
// runtime/command_table routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "platform/desktop/desktop.h"
#include "speaker/audio_diag/export.h"
#include "speaker/audio_diag/log_commands.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state_commands.h"
#include "speaker/commands/command/capture.h"
#include "speaker/commands/command/device.h"
#include "speaker/microphone/lifecycle/commands.h"
#include "speaker/microphone_access/access_check.h"

namespace runtime::command_groups {
namespace aipc = speaker::audio_ipc;
namespace astate = speaker::audio_state;
namespace adiag = speaker::audio_diag;
namespace adevice = speaker::commands::command::device;
namespace acapture = speaker::commands::command::capture;
namespace maccess = speaker::microphone::access;
namespace mlife = speaker::microphone::lifecycle;

struct AudioCommands {
  static constexpr auto rows = std::tuple{
      // The ordered PCM channel.
      ipc::sync<"register_audio_pcm_channel", &aipc::register_audio_pcm_channel>(
          ipc::injected, ipc::injected, ipc::injected, ipc::key("channel")),
      ipc::sync<"ack_audio_pcm_batch", &aipc::ack_audio_pcm_batch>(
          ipc::injected, ipc::key("registrationId"), ipc::key("lastSequence")),
      ipc::sync<"unregister_audio_pcm_channel", &aipc::unregister_audio_pcm_channel>(
          ipc::injected, ipc::injected, ipc::key("registrationId")),
      ipc::sync<"disable_audio_pcm_channel", &aipc::disable_audio_pcm_channel>(
          ipc::injected, ipc::key("registrationId")),
      // Voice-activity settings and capture status.
      ipc::async<"get_vad_config", &astate::get_vad_config>(ipc::injected),
      ipc::async<"update_vad_config", &astate::update_vad_config>(ipc::injected,
                                                                  ipc::key("config")),
      ipc::async<"get_capture_status", &astate::get_capture_status>(ipc::injected),
      ipc::sync<"dev_e2e_screen_off", &astate::dev_e2e_screen_off>(),
      // Audio devices and system-audio access.
      ipc::async<"list_audio_devices", &adevice::list_audio_devices>(),
      ipc::sync<"get_audio_sample_rate", &adevice::get_audio_sample_rate>(),
      ipc::sync<"check_system_audio_access", &adevice::check_system_audio_access>(),
      ipc::async<"request_system_audio_access", &adevice::request_system_audio_access>(),
      // Microphone access.
      ipc::async<"check_microphone_access", &maccess::check_microphone_access>(),
      ipc::async<"open_microphone_privacy_settings", &maccess::open_microphone_privacy_settings>(),
      // Microphone capture.
      ipc::async<"start_mic_capture", &mlife::start_mic_capture>(ipc::injected, ipc::injected,
                                                                 ipc::injected),
      ipc::async<"wait_mic_first_audio", &mlife::wait_mic_first_audio>(ipc::injected),
      ipc::async<"stop_mic_capture", &mlife::stop_mic_capture>(ipc::injected),
      // System-audio capture.
      ipc::async<"start_system_audio_capture", &acapture::start_system_audio_capture>(
          ipc::injected, ipc::injected, ipc::injected, ipc::key("vadConfig"), ipc::key("deviceId")),
      ipc::async<"stop_system_audio_capture", &acapture::stop_system_audio_capture>(ipc::injected,
                                                                                    ipc::injected),
      ipc::async<"manual_stop_continuous", &acapture::manual_stop_continuous>(ipc::injected),
      // Audio diagnostics.
      ipc::sync<"log_capture_pause_event", &adiag::log_capture_pause_event>(
          ipc::key("state"), ipc::key("capturing"), ipc::key("activeSource"),
          ipc::key("queuedJobs"), ipc::key("bufferedFrames"), ipc::key("droppedMicChunks"),
          ipc::key("droppedSpeakerChunks"), ipc::key("pausedMs")),
      ipc::sync<"log_audio_thread_health_event", &adiag::log_audio_thread_health_event>(
          ipc::key("event"), ipc::key("failureCode"), ipc::key("batchId"), ipc::key("queueWaitMs"),
          ipc::key("workerProcessingMs"), ipc::key("workerCallbackDelayMs"),
          ipc::key("sttHandoffMs"), ipc::key("metadataMs"), ipc::key("totalPipelineMs"),
          ipc::key("frames"), ipc::key("samples")),
      ipc::sync<"log_audio_pipeline_health_event", &adiag::log_audio_pipeline_health_event>(
          ipc::key("component"), ipc::key("event"), ipc::key("source"), ipc::key("count"),
          ipc::key("frames"), ipc::key("durationMs"), ipc::key("ageMs"), ipc::key("speechFrames"),
          ipc::key("enqueuedJobs"), ipc::key("dispatchedJobs"), ipc::key("completedJobs"),
          ipc::key("textJobs"), ipc::key("emptyJobs")),
      ipc::sync<"log_transcription_startup_event", &adiag::log_transcription_startup_event>(
          ipc::key("stage"), ipc::key("elapsedMs"), ipc::key("source"), ipc::key("audioAgeMs")),
      ipc::sync<"log_audio_frontend_event", &adiag::log_audio_frontend_event>(
          ipc::key("event"), ipc::key("source"), ipc::key("reason"), ipc::key("code"),
          ipc::key("count"), ipc::key("elapsedMs"), ipc::key("attempt")),
      ipc::sync<"export_audio_diagnostics", &adiag::export_audio_diagnostics>(),
  };
};

}  // namespace runtime::command_groups

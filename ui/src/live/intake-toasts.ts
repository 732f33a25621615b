// The texts of the capture failure toasts. Device advice names the sound settings of this
// desktop, not another system's device panels.
import type { AudioSource } from "./pcm-batch";

export interface ToastText {
  title: string;
  description: string;
}

export const autoResumeNote = " Brisvale will also try to resume by itself.";

export function sourceKeptRunningToast(lost: AudioSource): ToastText {
  return lost === "mic"
    ? {
        title: "Microphone disconnected",
        description:
          "Brisvale tried to reconnect your microphone for 30 seconds. System audio is still being captured. Check the microphone or the input device in your sound settings, then use Retry microphone.",
      }
    : {
        title: "System audio disconnected",
        description:
          "Brisvale tried to reconnect to your output device for 30 seconds. Your microphone is still being captured. Check the output device in your sound settings, then use Retry system audio.",
      };
}

// System-audio capture that ended by itself while the microphone keeps running.
export const systemAudioStoppedToast: ToastText = {
  title: "System audio stopped",
  description:
    "The other people in the meeting are no longer transcribed; your microphone still is. Brisvale starts system audio again as soon as the output device is back, or use Retry system audio.",
};

export function integrityToast(source: AudioSource, reason: string, message: string | undefined): ToastText {
  if (reason === "device_recovery_timeout") {
    const mic = source === "mic";
    return {
      title: mic ? "Microphone could not reconnect" : "System audio could not reconnect",
      description:
        "Brisvale tried to reconnect " +
        (mic ? "your microphone" : "to your output device") +
        " for 30 seconds. The meeting remains active with capture paused; check your audio devices and use " +
        (mic ? "Retry Device" : "Resume capture") +
        ".",
    };
  }
  if (reason === "transport_rejected") {
    return {
      title: "Audio connection interrupted",
      description:
        "Brisvale could not deliver audio continuously. The meeting remains active with capture paused; use Resume capture to continue.",
    };
  }
  if (source === "mic" && reason === "stream_ended") {
    return {
      title: "Microphone error",
      description: "Unable to capture your voice. Please check your microphone connection.",
    };
  }
  if (source === "mic" && (reason === "queue_saturated" || reason === "backpressure")) {
    return {
      title: "Microphone processing fell behind",
      description:
        "The meeting remains active with capture paused to protect transcript accuracy. Close resource-heavy applications, then use Retry Device.",
    };
  }
  if (source === "speaker" && reason === "stream_ended") {
    return {
      title: "System audio capture paused",
      description:
        "Your selected output device may have changed or become unavailable. The meeting remains active; check the output and use Resume capture.",
    };
  }
  if (source === "speaker" && (reason === "restart_failed" || reason === "restart_exhausted")) {
    return {
      title: "System audio could not reconnect",
      description:
        (message ?? "Check the output device in your sound settings, then use Resume capture to try again.") +
        " The meeting remains active with capture paused.",
    };
  }
  return {
    title: "Audio capture paused",
    description:
      "The meeting remains active, but capture is paused to prevent an incomplete transcript. Check your audio devices and use Resume capture.",
  };
}

export const autoResumeReasons = new Set(["queue_saturated", "backpressure", "transport_rejected"]);

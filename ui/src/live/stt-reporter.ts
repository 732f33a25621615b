// The speech-to-text client's diagnostics, sent to the back end's log commands: front-end
// events (the same event and source at most once a second), pipeline health lines, and the
// verbose "[STT WS]" lines only while "BRISVALE_DEBUG_AUDIO" is "1". A backlog drop shows
// the catching-up toast. Failed diagnostic commands are ignored.
import { FrontendEventLimiter, frontendEventArgs, pipelineHealthArgs } from "./diagnostics";
import type { QueueClock } from "./send-queue";
import type { SttReporter } from "./stt-client";
import type { ToastOptions } from "../shell/toasts";

export const debugAudioKey = "BRISVALE_DEBUG_AUDIO";

export interface SttReporterDeps {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  storage: { getItem(key: string): string | null };
  clock: QueueClock;
  toast(title: string, description: string, options: ToastOptions): void;
  report(flow: string, code: string, fields: Record<string, string | number>): void;
  milestone(name: string): void;
}

export function createSttReporter(d: SttReporterDeps): SttReporter {
  const limiter = new FrontendEventLimiter();
  const send = (cmd: string, args: Record<string, unknown>) => void d.invoke(cmd, args).catch(() => {});
  return {
    frontendEvent(event, source, fields) {
      if (limiter.allow(event, source, d.clock.now()))
        send("log_audio_frontend_event", frontendEventArgs(event, source, fields));
    },
    health(event) {
      send("log_audio_pipeline_health_event", pipelineHealthArgs(event));
    },
    debug(line) {
      if (d.storage.getItem(debugAudioKey) === "1") send("dev_log", { line });
    },
    milestone(name) {
      d.milestone(name);
    },
    ingestBacklog(drop, lane) {
      const seconds = Math.max(1, Math.round(drop.droppedMs / 1000));
      d.report("stt", "audio_dropped", { key: lane ?? "legacy", seconds });
      d.toast("Transcription is catching up", `About ${seconds} s of the oldest audio was skipped to keep up.`, {
        id: "stt-ingest-backlog",
        duration: 6000,
        recordInBell: true,
      });
    },
  };
}

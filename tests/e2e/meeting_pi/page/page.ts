// The Meeting Pi test page: the real bridge over the WebSocket test transport, calling
// the journal and Meeting Pi commands of meeting_pi_e2e_host as the live meeting window
// does. The driver (run.mjs) calls the steps through window.__pi.
import { activeBridge, invoke, listen } from "../../../../ui/src/bridge";

const meetingId = "meeting-e2e";
const journalId = "journal-e2e";
const events: { requestId?: string; type?: string; [key: string]: unknown }[] = [];
const pending = new Map<string, Promise<{ ok: boolean; value: unknown }>>();

async function settle(promise: Promise<unknown>): Promise<{ ok: boolean; value: unknown }> {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, value: error };
  }
}

function waitFor(done: () => boolean, ms = 20_000): Promise<boolean> {
  const start = Date.now();
  return new Promise((resolve) => {
    const poll = () => {
      if (done()) resolve(true);
      else if (Date.now() - start > ms) resolve(false);
      else setTimeout(poll, 10);
    };
    poll();
  });
}

const pi = {
  async ready(): Promise<boolean> {
    const bridge = activeBridge();
    await waitFor(() => bridge.readiness() !== "connecting");
    await listen("meeting_pi_event", (event) => {
      events.push(event.payload as (typeof events)[number]);
    });
    return bridge.kind === "websocket" && bridge.readiness() === "ready";
  },
  append(content: string, eventId: string) {
    return settle(
      invoke("append_meeting_context_journal", {
        input: {
          meetingId,
          journalId,
          contextKind: "live_meeting",
          events: [{ source: "transcript_final", eventId, timestamp: Date.now(), content }],
        },
      }),
    );
  },
  sync(fromOffset: number, replace: boolean) {
    return settle(invoke("meeting_pi_sync", { meetingId, journalId, fromOffset, replace }));
  },
  startPrompt(requestId: string, prompt: string): void {
    pending.set(requestId, settle(invoke("meeting_pi_prompt", { meetingId, journalId, requestId, prompt })));
  },
  async finished(requestId: string) {
    return (await pending.get(requestId)) ?? { ok: false, value: "no such prompt" };
  },
  eventsOf(requestId: string) {
    return events.filter((e) => e.requestId === requestId);
  },
  waitForText(requestId: string) {
    return waitFor(() => events.some((e) => e.requestId === requestId && e.type === "text_delta"));
  },
  abort() {
    return settle(invoke("meeting_pi_abort", { meetingId, journalId }));
  },
  end() {
    return settle(invoke("meeting_pi_end", { meetingId, journalId }));
  },
};

declare global {
  interface Window {
    __pi: typeof pi;
  }
}
window.__pi = pi;

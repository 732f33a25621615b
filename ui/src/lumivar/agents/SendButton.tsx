// "Send": sends the meeting to the focused terminal, with the number of new lines. Offered in
// the Lumivar tab's section strip, and as "Lumivar" in the chat's quick actions while
// Lumivar is on during a meeting. It waits while the chosen agent needs setup and outside a
// meeting.
import type { AgentsView } from "./controller";
import { useAgents } from "./use-agents";
import { useLumivarEnabled } from "../use-lumivar-enabled";

export function sendTitle(view: AgentsView): string {
  if (view.setupNeeded) return "Set up an AI agent first";
  if (!view.meetingRunning) return "Start a meeting to send";
  return "Send the meeting to the focused terminal";
}

export const sendDisabled = (view: AgentsView): boolean => view.setupNeeded || !view.meetingRunning;

export function SendButton() {
  const { agents, view } = useAgents();
  return (
    <button
      type="button"
      className="bv-agents__send"
      title={sendTitle(view)}
      disabled={sendDisabled(view)}
      onClick={() => agents.send()}
    >
      {view.sending ? "Sending…" : "Send"}
      {view.newLines > 0 && (
        <span className="bv-agents__count" aria-label={`${view.newLines} new lines`}>
          {view.newLines}
        </span>
      )}
    </button>
  );
}

// The quick action of the chat.
export function QuickSendAction() {
  const enabled = useLumivarEnabled();
  const { agents, view } = useAgents();
  if (!enabled || !view.meetingRunning) return null;
  return (
    <button
      type="button"
      className="bv-chat__action"
      aria-label={`Send to Lumivar: ${view.newLines} new lines`}
      title={sendTitle(view)}
      disabled={sendDisabled(view)}
      data-state={view.sending ? "running" : "ready"}
      onClick={() => agents.send()}
    >
      {view.sending && <span className="bv-spinner bv-chat__spinner" aria-hidden="true" />}
      <span>Lumivar</span>
    </button>
  );
}

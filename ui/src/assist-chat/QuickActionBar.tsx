// The quick-action buttons above the composer and in the empty chat: Assist alone outside a
// meeting, all four during one, each with its state for assistive technology and a count
// when more than one run is queued; and, while Lumivar is on during a meeting, the one
// that sends the meeting to Lumivar.
import { QuickSendAction } from "../lumivar";
import type { ChatController, ChatView } from "./chat-controller";
import { ActionIcon } from "./icons";
import { offeredActions, quickActionState } from "./quick-actions";

export function QuickActionBar({ chat, view }: { chat: ChatController; view: ChatView }) {
  return (
    <div className="bv-chat__actions" role="group" aria-label="Quick actions" data-tour="ops-actions">
      {offeredActions(view.meetingRunning).map((action) => {
        const state = quickActionState(action, view.queue);
        return (
          <button
            key={action.id}
            type="button"
            className="bv-chat__action"
            aria-label={state.label}
            title={state.tip}
            disabled={state.disabled}
            data-state={state.running ? "running" : state.runs > 0 ? "queued" : "ready"}
            onClick={() => chat.quickAction(action.id)}
          >
            {state.running ? (
              <span className="bv-spinner bv-chat__spinner" aria-hidden="true" />
            ) : (
              <ActionIcon id={action.id} />
            )}
            <span>{action.buttonLabel}</span>
            {state.runs > 1 && (
              <span className="bv-chat__count" aria-hidden="true">
                {state.runs}
              </span>
            )}
          </button>
        );
      })}
      <QuickSendAction />
    </div>
  );
}

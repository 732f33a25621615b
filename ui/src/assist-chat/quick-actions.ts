// The four quick actions: their labels on the buttons, on the question bubbles and in the
// shortcut list, the key used when no binding says otherwise, and the state each button
// reports while the request queue works through them.
import { quickActionPrompts } from "./quick-action-prompts";
import { queueFullText } from "./send-limits";
import { quickActionIds, type QueuedRequest, type QuickActionId } from "./types";

export interface QuickAction {
  id: QuickActionId;
  buttonLabel: string;
  bubbleLabel: string;
  shortcutTitle: string;
  shortcutDescription: string;
  fallbackKey: string;
  prompt: string;
  // Whether the "Use screen" toggle applies.
  mayUseScreen: boolean;
}

const table: Record<QuickActionId, Omit<QuickAction, "id" | "prompt">> = {
  assist: {
    buttonLabel: "Assist",
    bubbleLabel: "Assist",
    shortcutTitle: "Assist",
    shortcutDescription: "Draft what to say next (live meeting)",
    fallbackKey: "ctrl+shift+a",
    mayUseScreen: true,
  },
  "what-to-say": {
    buttonLabel: "What should I say?",
    bubbleLabel: "What to say",
    shortcutTitle: "What to Say",
    shortcutDescription: "Generate the exact next line to say (live meeting)",
    fallbackKey: "ctrl+shift+s",
    mayUseScreen: true,
  },
  followup: {
    buttonLabel: "Follow-up question",
    bubbleLabel: "Follow-up",
    shortcutTitle: "Follow-up",
    shortcutDescription: "Suggest a follow-up question (live meeting)",
    fallbackKey: "ctrl+shift+f",
    mayUseScreen: false,
  },
  recap: {
    buttonLabel: "Recap",
    bubbleLabel: "Recap",
    shortcutTitle: "Recap",
    shortcutDescription: "Recap the conversation so far (live meeting)",
    fallbackKey: "ctrl+shift+e",
    mayUseScreen: false,
  },
};

export const quickActions: readonly QuickAction[] = quickActionIds.map((id) => ({
  id,
  ...table[id],
  prompt: quickActionPrompts[id],
}));

export const quickAction = (id: QuickActionId): QuickAction => ({ id, ...table[id], prompt: quickActionPrompts[id] });

// Outside a meeting only Assist is offered.
export const offeredActions = (meetingRunning: boolean): readonly QuickAction[] =>
  meetingRunning ? quickActions : quickActions.filter((a) => a.id === "assist");

// Answers to these are meant to be spoken.
export const isSpeakableAction = (id: QuickActionId | undefined): boolean => id === "assist" || id === "what-to-say";

export interface QuickActionState {
  // "ready", "generating", "generating; 2 queued", "queued", "queued (2)".
  state: string;
  // How many runs of this action the queue holds (active and waiting).
  runs: number;
  running: boolean;
  disabled: boolean;
  label: string;
  tip: string | undefined;
}

export function quickActionState(
  action: QuickAction,
  queue: { active: QueuedRequest | undefined; pending: readonly QueuedRequest[]; full: boolean },
): QuickActionState {
  const isMine = (r: QueuedRequest | undefined) => r?.kind === "action" && r.actionId === action.id;
  const running = isMine(queue.active);
  const waiting = queue.pending.filter(isMine).length;
  const queueFull = queue.full;
  let state = "ready";
  if (running) state = waiting > 0 ? `generating; ${waiting} queued` : "generating";
  else if (waiting === 1) state = "queued";
  else if (waiting > 1) state = `queued (${waiting})`;
  return {
    state,
    runs: waiting + (running ? 1 : 0),
    running,
    disabled: queueFull,
    label: queueFull ? `${action.buttonLabel} unavailable: ${queueFullText}` : `${action.buttonLabel}: ${state}`,
    tip: queueFull ? queueFullText : undefined,
  };
}

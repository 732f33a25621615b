// The page's summary chat as React state: one SummaryChat per meeting, its messages
// merged from the card and the window's session copy, the composer's text and the
// suggestions list kept in that copy, and questions answered through the chat stream.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { answerDeps, askWithGuardrails, contextFingerprint, isResponseContext, reportAnswerFailure } from "../answer";
import { useShell, useSignIn } from "../shell/ShellContext";
import type { StoredCard, StoredMessage } from "../summary/card";
import type { PageServices } from "./page-services";
import { regenerationTranscript } from "./regenerate";
import type { SummaryChatState } from "./summary-chat";
import { SummaryChat, mergeChat, readChatCache, writeChatCache } from "./summary-chat";

export interface SummaryChatView {
  state: SummaryChatState;
  input: string;
  setInput: (text: string) => void;
  popoverOpen: boolean;
  setPopoverOpen: (open: boolean) => void;
  ask: (question: string) => void;
}

const wallClock = () => Date.now();

function saver(services: PageServices, conversationId: string) {
  return async (messages: StoredMessage[]) => {
    await services.invoke("db_save_meeting_chat_messages", { conversationId, messages, title: null });
  };
}

export function useSummaryChat(
  card: StoredCard,
  speakerName: string | undefined,
  services: PageServices,
): SummaryChatView {
  const shell = useShell();
  const { user } = useSignIn();
  const storage = window.sessionStorage;
  const conversationId = card.id;
  const [cache] = useState(() => readChatCache(storage, conversationId, isResponseContext));
  const [input, setInput] = useState(cache.input);
  const [popoverOpen, setPopoverOpen] = useState(cache.popoverOpen);

  // One chat per meeting: the card's messages are read when the meeting's page opens.
  const chat = useMemo(() => {
    const merged = mergeChat(card, cache.messages);
    if (merged.unsaved.length > 0) {
      void saver(
        services,
        conversationId,
      )(merged.unsaved).catch((e: unknown) => services.log("[SummaryChat] saving the cached messages failed", e));
    }
    const listeners = new Set<() => void>();
    const model = new SummaryChat(
      {
        ask: (question) => askWithGuardrails(answerDeps(shell), question),
        save: saver(services, conversationId),
        now: wallClock,
        fingerprint: contextFingerprint,
        validContext: isResponseContext,
        log: services.log,
        reportFailure: (error) => reportAnswerFailure(answerDeps(shell), error, "summary_chat", false),
      },
      {
        messages: merged.messages,
        responseContext: cache.responseContext,
        compactedThroughMessageCount: cache.compactedThroughMessageCount,
      },
      () => listeners.forEach((l) => l()),
    );
    return { model, listeners };
    // The card's later versions (edits, regenerations) do not restart the chat.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversationId, shell, services, cache]);

  const subscribe = useCallback(
    (listener: () => void) => {
      chat.listeners.add(listener);
      return () => chat.listeners.delete(listener);
    },
    [chat],
  );
  const state = useSyncExternalStore(subscribe, () => chat.model.current());
  useEffect(() => () => chat.model.stop(), [chat]);

  useEffect(() => {
    writeChatCache(storage, conversationId, {
      messages: state.messages.filter((m) => m.id !== state.streamingId),
      input,
      popoverOpen,
      ...(state.responseContext === undefined
        ? {}
        : { responseContext: state.responseContext, compactedThroughMessageCount: state.compactedThroughMessageCount }),
    });
  }, [storage, conversationId, state, input, popoverOpen]);

  const transcript = regenerationTranscript(card);
  const ask = (question: string) => {
    void chat.model.ask(question, {
      conversationId,
      transcript,
      speakerName,
      userName: user?.name ?? undefined,
    });
  };
  return { state, input, setInput, popoverOpen, setPopoverOpen, ask };
}

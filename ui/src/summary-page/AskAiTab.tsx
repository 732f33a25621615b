// The "Ask AI" tab: the questions asked about this meeting and their answers, from the
// live assist chat during the meeting and from the page's own summary chat, with the
// answer being written shown as it arrives.
import { useEffect, useState } from "react";
import { AnswerMarkdown } from "../answer";
import type { StoredCard, StoredMessage } from "../summary/card";
import { errorText } from "./card-write";
import { meetingChat, readChatMessages } from "./chat-messages";
import { chatCopyText } from "./copy-text";
import type { PageServices } from "./page-services";
import type { SummaryChatState } from "./summary-chat";

export function AskAiTab(props: {
  card: StoredCard;
  chatRevision: number;
  services: PageServices;
  chat: SummaryChatState;
}) {
  const { card, chatRevision, services, chat } = props;
  const [live, setLive] = useState<StoredMessage[] | undefined>(undefined);
  // The chat revision last read; a newer one is being read.
  const [readRevision, setReadRevision] = useState<number | undefined>(undefined);

  useEffect(() => {
    let current = true;
    services
      .invoke("db_get_meeting_chat_messages", { conversationId: card.id })
      .then(
        (answer) => current && setLive(readChatMessages(answer)),
        (e: unknown) => {
          services.log("[Summary] db_get_meeting_chat_messages failed", errorText(e));
          if (current) setLive((old) => old ?? []);
        },
      )
      .finally(() => current && setReadRevision(chatRevision));
    return () => {
      current = false;
    };
  }, [card.id, chatRevision, services]);

  const messages = meetingChat(live ?? [], { messages: chat.messages });
  const streaming = chat.messages.find((m) => m.id === chat.streamingId);
  let status: string | undefined;
  if (readRevision !== chatRevision) status = live === undefined ? "Loading AI Chat…" : "Updating AI Chat…";

  return (
    <div className="bv-sp-tab">
      <div className="bv-sp-toolbar">
        <button
          type="button"
          className="bv-button bv-sp-small"
          disabled={messages.length === 0}
          onClick={() => void services.copy(chatCopyText(messages), "Chat copied")}
        >
          Copy chat
        </button>
        {status !== undefined && live !== undefined && (
          <span className="bv-sp-hint" role="status">
            {status}
          </span>
        )}
      </div>
      {live === undefined ? (
        <div className="bv-sp-state" role="status">
          <span className="bv-spinner" aria-hidden="true" />
          <p className="bv-sp-state__title">{status}</p>
        </div>
      ) : messages.length === 0 && streaming === undefined ? (
        <div className="bv-sp-state">
          <p className="bv-sp-state__title">No AI assist yet</p>
        </div>
      ) : (
        <ol className="bv-sp-chat">
          {messages
            .filter((m) => m.id !== chat.streamingId)
            .map((m) => (
              <li key={m.id} className={m.role === "user" ? "bv-sp-chat__question" : "bv-sp-chat__answer"}>
                {m.role === "user" ? <p>{m.content}</p> : <AnswerMarkdown text={m.content} />}
              </li>
            ))}
          {streaming !== undefined && (
            <li key={streaming.id} className="bv-sp-chat__answer" aria-busy="true">
              {streaming.content.trim() === "" ? (
                <span className="bv-sp-chat__typing" role="status">
                  <span className="bv-spinner" aria-hidden="true" /> Thinking…
                </span>
              ) : (
                <AnswerMarkdown text={streaming.content} />
              )}
            </li>
          )}
        </ol>
      )}
    </div>
  );
}

// The "Ask AI" tab: the questions asked about this meeting and their answers, from the
// live assist chat during the meeting and from the summary chat stored with it.
import { useEffect, useState } from "react";
import type { StoredCard, StoredMessage } from "../summary/card";
import { errorText } from "./card-write";
import { meetingChat, readChatMessages } from "./chat-messages";
import { chatCopyText } from "./copy-text";
import { Markdown } from "./Markdown";
import type { PageServices } from "./page-services";

export function AskAiTab(props: { card: StoredCard; chatRevision: number; services: PageServices }) {
  const { card, chatRevision, services } = props;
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

  const messages = meetingChat(live ?? [], card);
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
      ) : messages.length === 0 ? (
        <div className="bv-sp-state">
          <p className="bv-sp-state__title">No AI assist yet</p>
        </div>
      ) : (
        <ol className="bv-sp-chat">
          {messages.map((m) => (
            <li key={m.id} className={m.role === "user" ? "bv-sp-chat__question" : "bv-sp-chat__answer"}>
              {m.role === "user" ? <p>{m.content}</p> : <Markdown text={m.content} />}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

// The session card that follows a folder's chip: the agent chat the folder carries into
// meetings (its agent, title and whether meetings use a copy, the copy switch, "Change
// chat" and remove), or an offer to attach one. While the folder's chat is unknown or
// being changed the card shows a spinner and its controls are off.
import type { SessionAttachment } from "./agent-sessions";
import { attachmentLine, sessionTexts } from "./agent-sessions";
import { AgentIcon } from "./agent-icons";
import { CloseIcon } from "./icons";
import type { ModeDirectory } from "./rows";
import type { AgentSessions } from "./use-agent-sessions";

export function AgentSessionCard(props: {
  attachment: SessionAttachment | undefined;
  busy: boolean;
  onPick: () => void;
  onFork: (attachment: SessionAttachment, fork: boolean) => void;
  onRemove: (attachment: SessionAttachment) => void;
}) {
  const { attachment, busy } = props;
  return (
    <li className="bv-ks-session" title={sessionTexts.cardTooltip} aria-busy={busy}>
      {attachment === undefined ? (
        <>
          <span className="bv-ks-session__body">
            <span className="bv-ks-session__title">{sessionTexts.emptyTitle}</span>
            <span className="bv-ks-session__meta">{sessionTexts.emptyText}</span>
          </span>
          {busy && <span className="bv-spinner bv-ks-session__spinner" aria-label="Working" />}
          <button type="button" className="bv-button bv-ks-session__action" disabled={busy} onClick={props.onPick}>
            {sessionTexts.attachButton}
          </button>
        </>
      ) : (
        <>
          <span className="bv-ks-session__icon">
            <AgentIcon kind={attachment.connector} />
          </span>
          <span className="bv-ks-session__body">
            <span className="bv-ks-session__title">{attachment.title}</span>
            <span className="bv-ks-session__meta">{attachmentLine(attachment)}</span>
            <label className="bv-ks-session__fork">
              <input
                type="checkbox"
                checked={attachment.fork}
                disabled={busy}
                onChange={(event) => props.onFork(attachment, event.target.checked)}
              />
              {sessionTexts.keepOriginal}
            </label>
          </span>
          {busy && <span className="bv-spinner bv-ks-session__spinner" aria-label="Working" />}
          <button type="button" className="bv-button bv-ks-session__action" disabled={busy} onClick={props.onPick}>
            {sessionTexts.changeChat}
          </button>
          <button
            type="button"
            className="bv-ks-chip__remove"
            aria-label={sessionTexts.remove}
            title={sessionTexts.removeTitle}
            disabled={busy}
            onClick={() => props.onRemove(attachment)}
          >
            <CloseIcon size={12} />
          </button>
        </>
      )}
    </li>
  );
}

// The card of one of the mode's folders, over the section's agent sessions.
export function FolderSessionCard({ folder, sessions }: { folder: ModeDirectory; sessions: AgentSessions }) {
  const { state, controller } = sessions;
  return (
    <AgentSessionCard
      attachment={state.attachments[folder.id]}
      busy={state.busy[folder.id] === true || state.known[folder.id] !== true}
      onPick={() => sessions.pick(folder)}
      onFork={(attachment, fork) => void controller.setFork(attachment, fork)}
      onRemove={(attachment) => void controller.detach(attachment.directoryId)}
    />
  );
}

// The "Attach agent session" dialog of one folder, shown while mounted: the agents' chats
// of the folder (the newest few, or with "Show all" every chat, other folders' ones shown
// but not pickable), the copy switch, and the main button that attaches the picked chat.
// The folder's current chat starts picked; a failed attach stays in the dialog.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useState } from "react";
import "../settings/dialog.css";
import { errorText } from "../shell/command-error";
import type { AgentChat, ChatChoice, ChatRow, SessionAttachment } from "./agent-sessions";
import {
  attachableChoice,
  attachedChat,
  canAttach,
  chatAge,
  chatLine,
  chatRows,
  forkDefault,
  isChat,
  isShowAllKey,
  mainButtonLabel,
  sessionTexts,
  showAllControl,
  showAllHint,
  withFolderChats,
} from "./agent-sessions";
import { AgentIcon } from "./agent-icons";
import { folderName } from "./chip-text";
import { CloseIcon } from "./icons";
import type { ModeDirectory } from "./rows";
import type { SessionAttachments } from "./session-attachments";

// The chats loaded for one setting of "Show all".
interface Loaded {
  showAll: boolean;
  chats: AgentChat[];
  error: string | undefined;
}

function ChatRowView(props: {
  row: ChatRow;
  picked: boolean;
  attached: boolean;
  now: number;
  disabled: boolean;
  onPick: () => void;
  onAttach: () => void;
}) {
  const { row, picked, attached, now } = props;
  const age = chatAge(row.chat.updatedMs, now);
  return (
    <li
      className={row.attachable ? "bv-ks-chat" : "bv-ks-chat bv-ks-chat--other"}
      title={row.attachable ? undefined : sessionTexts.otherFolderTitle(row.chat.folder)}
    >
      <button
        type="button"
        role="radio"
        aria-checked={picked}
        className="bv-ks-chat__row"
        disabled={!row.attachable || props.disabled}
        onClick={props.onPick}
        onDoubleClick={props.onAttach}
      >
        <span className={picked ? "bv-ks-chat__mark bv-ks-chat__mark--on" : "bv-ks-chat__mark"} aria-hidden="true" />
        <span className="bv-ks-chat__icon">
          <AgentIcon kind={row.chat.connector} />
        </span>
        <span className="bv-ks-chat__body">
          <span className="bv-ks-chat__title">{row.chat.title}</span>
          <span className="bv-ks-chat__meta">{chatLine(row)}</span>
        </span>
        {attached && <span className="bv-ks-chat__attached">{sessionTexts.attached}</span>}
        {age !== undefined && <span className="bv-ks-chat__age">{age}</span>}
      </button>
    </li>
  );
}

export function AttachSessionDialog(props: {
  folder: ModeDirectory;
  attachment: SessionAttachment | undefined;
  macos: boolean;
  controller: SessionAttachments;
  onClose: () => void;
}) {
  const { folder, attachment, macos, controller, onClose } = props;
  const [showAll, setShowAll] = useState(false);
  const [loaded, setLoaded] = useState<Loaded | undefined>(undefined);
  // The folder's own chats, as its latest load answered.
  const [own, setOwn] = useState<AgentChat[] | undefined>(undefined);
  const [picked, setPicked] = useState<ChatChoice | undefined>(() =>
    attachment === undefined ? undefined : attachedChat(attachment),
  );
  const [fork, setFork] = useState(() => forkDefault(attachment));
  const [attaching, setAttaching] = useState(false);
  const [attachError, setAttachError] = useState<string | undefined>(undefined);
  const [now] = useState(() => Date.now());

  useEffect(() => {
    let shown = true;
    controller.chats(showAll ? null : folder.dirPath).then(
      (chats) => {
        if (!shown) return;
        if (!showAll) setOwn(chats);
        setLoaded({ showAll, chats, error: undefined });
      },
      (error: unknown) => shown && setLoaded({ showAll, chats: [], error: errorText(error) }),
    );
    return () => {
      shown = false;
    };
  }, [controller, folder.dirPath, showAll]);

  const loading = loaded?.showAll !== showAll;
  const chats = loading ? [] : showAll ? withFolderChats(own, loaded.chats) : loaded.chats;
  const { rows, hidden } = chatRows(chats, folder.dirPath, showAll, macos);
  const choice = attachableChoice(chats, picked, folder.dirPath, macos);
  const enabled = !attaching && canAttach(choice, fork, attachment);
  const control = showAllControl(hidden, showAll);
  const error = attachError ?? (loading ? undefined : loaded.error);

  const attach = async (chat: AgentChat | undefined) => {
    if (attaching || !canAttach(chat, fork, attachment) || chat === undefined) return;
    setAttaching(true);
    setAttachError(undefined);
    try {
      await controller.attach(folder.id, chat, fork);
      onClose();
    } catch (e) {
      setAttachError(errorText(e));
      setAttaching(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !attaching && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content
          className="bv-dialog bv-ks-attach"
          onKeyDown={(event) => {
            if (!isShowAllKey(event)) return;
            event.preventDefault();
            setShowAll((on) => !on);
          }}
        >
          <header className="bv-ks-dialog__header">
            <Dialog.Title className="bv-dialog__title bv-ks-dialog__title">{sessionTexts.dialogTitle}</Dialog.Title>
            <Dialog.Close className="bv-icon-button bv-ks-dialog__close" aria-label="Close" disabled={attaching}>
              <CloseIcon size={16} />
            </Dialog.Close>
          </header>
          <Dialog.Description className="bv-dialog__description">
            {sessionTexts.dialogText(folderName(folder.dirPath))}
          </Dialog.Description>
          {loading ? (
            <span className="bv-spinner bv-ks-attach__loading" aria-label="Loading" />
          ) : (
            <ul className="bv-ks-attach__list" role="radiogroup" aria-label="Chats">
              {rows.map((row) => (
                <ChatRowView
                  key={`${row.chat.connector}:${row.chat.id}`}
                  row={row}
                  picked={picked !== undefined && isChat(row.chat, picked)}
                  attached={attachment !== undefined && isChat(row.chat, attachedChat(attachment))}
                  now={now}
                  disabled={attaching}
                  onPick={() => setPicked({ connector: row.chat.connector, id: row.chat.id })}
                  onAttach={() => {
                    setPicked({ connector: row.chat.connector, id: row.chat.id });
                    void attach(row.chat);
                  }}
                />
              ))}
            </ul>
          )}
          <div className="bv-ks-attach__more">
            {control.kind === "hint" ? (
              <span className="bv-muted">{control.text}</span>
            ) : (
              <>
                <button
                  type="button"
                  className="bv-button bv-ks-attach__toggle"
                  onClick={() => setShowAll((on) => !on)}
                >
                  {control.label}
                </button>
                <kbd className="bv-ks-attach__key">{showAllHint}</kbd>
              </>
            )}
          </div>
          <label className="bv-ks-attach__fork">
            <input
              type="checkbox"
              checked={fork}
              disabled={attaching}
              onChange={(event) => setFork(event.target.checked)}
            />
            {sessionTexts.useCopy}
          </label>
          {error !== undefined && (
            <p className="bv-ks__error" role="alert">
              {error}
            </p>
          )}
          <div className="bv-dialog__buttons">
            <button type="button" className="bv-button" disabled={attaching} onClick={onClose}>
              Cancel
            </button>
            <button
              type="button"
              className="bv-button bv-button--primary"
              disabled={!enabled}
              onClick={() => void attach(choice)}
            >
              {attaching && <span className="bv-spinner bv-ks-attach__spinner" aria-hidden="true" />}
              {mainButtonLabel(picked, attachment)}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

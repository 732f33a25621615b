// The actions menu of a meeting in the list ("Conversation actions"): download the meeting
// as a Markdown file, or delete it.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { DownloadIcon, MoreIcon, TrashIcon } from "./icons";

export function ConversationActions(props: {
  downloadDisabled: boolean;
  onDownload: () => void;
  onDelete: () => void;
}) {
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <button type="button" className="bv-hub-actions__trigger" aria-label="Conversation actions">
          <MoreIcon />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="bv-hub-actions__menu" align="end" sideOffset={4}>
          <DropdownMenu.Item
            className="bv-hub-actions__item"
            disabled={props.downloadDisabled}
            onSelect={props.onDownload}
          >
            <DownloadIcon />
            Download
          </DropdownMenu.Item>
          <DropdownMenu.Item className="bv-hub-actions__item bv-hub-actions__item--danger" onSelect={props.onDelete}>
            <TrashIcon />
            Delete
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

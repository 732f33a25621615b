// The editor's attach button: a menu with "Attach file" and "Create file", shut while an
// upload runs or when the mode holds its maximum of files.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { PaperclipIcon } from "./icons";
import { maxModeFiles } from "./sources-slot";

export function attachTitle(uploading: boolean, fileCount: number): string {
  if (uploading) return "Upload in progress";
  if (fileCount >= maxModeFiles) return `Maximum ${maxModeFiles} files reached`;
  return "Attach or create a file";
}

export function AttachMenu(props: {
  uploading: boolean;
  fileCount: number;
  onAttach: () => void;
  onCreate: () => void;
}) {
  const title = attachTitle(props.uploading, props.fileCount);
  const shut = props.uploading || props.fileCount >= maxModeFiles;
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild disabled={shut}>
        <button type="button" className="bv-mm-icon-button" aria-label={title} title={title} data-tour="mode-files">
          <PaperclipIcon />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="bv-mm-menu" align="start" sideOffset={6} collisionPadding={8}>
          <DropdownMenu.Item className="bv-mm-menu__item" onSelect={props.onAttach}>
            Attach file
          </DropdownMenu.Item>
          <DropdownMenu.Item className="bv-mm-menu__item" onSelect={props.onCreate}>
            Create file
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

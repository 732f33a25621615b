// The actions menu of a calendar event: hide it in the application, or delete it from
// Google Calendar after a confirmation. While the event is being deleted the menu shows a
// spinner and cannot be opened.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useState } from "react";
import { DialogFrame } from "../settings/DialogFrame";
import type { CalendarEvent } from "./events";
import { MoreIcon } from "./icons";
import type { CalendarData } from "./useCalendar";

export type EventActions = Pick<CalendarData, "hideEventLocally" | "deleteEventFromGoogle" | "isDeletingEvent">;

export function EventMenu({ event, actions }: { event: CalendarEvent; actions: EventActions }) {
  const [confirming, setConfirming] = useState(false);
  const deleting = actions.isDeletingEvent(event.id);

  const remove = async () => {
    if (await actions.deleteEventFromGoogle(event.id)) setConfirming(false);
  };

  return (
    <>
      {/* Not modal: a modal menu would leave the page inert under the dialog it opens. */}
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            className="bv-cal-menu"
            aria-label={`Actions for ${event.title}`}
            aria-busy={deleting}
            disabled={deleting}
          >
            {deleting ? <span className="bv-spinner bv-cal-menu__spinner" aria-hidden="true" /> : <MoreIcon />}
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="bv-cal-menu__content" align="end" sideOffset={4}>
            <DropdownMenu.Item className="bv-cal-menu__item" onSelect={() => actions.hideEventLocally(event.id)}>
              Remove from app
            </DropdownMenu.Item>
            <DropdownMenu.Item
              className="bv-cal-menu__item bv-cal-menu__item--danger"
              onSelect={() => setConfirming(true)}
            >
              Delete from Google Calendar
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <DialogFrame
        open={confirming}
        onClose={() => !deleting && setConfirming(false)}
        title="Delete meeting"
        description={`Delete ${event.title} from your Google Calendar. This action cannot be undone from Brisvale.`}
        role="alertdialog"
      >
        <div className="bv-dialog__buttons">
          <button type="button" className="bv-button" disabled={deleting} onClick={() => setConfirming(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="bv-button bv-button--danger"
            disabled={deleting}
            onClick={() => void remove()}
          >
            {deleting ? "Deleting…" : "Delete from Google"}
          </button>
        </div>
      </DialogFrame>
    </>
  );
}

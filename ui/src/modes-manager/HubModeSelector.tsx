// The meeting hub's mode selector: the assist bar's selector, opening below its trigger,
// whose footer opens the modes manager on this page. The walkthrough opens it by a page
// event and points at it and at its "Manage modes" link.
import { ModeSelector } from "../assist-chat/ModeSelector";
import "../assist-chat/assist-chat.css";
import { openModesDropdownEvent } from "./opening";
import "./modes-manager.css";

export function HubModeSelector(props: { onManageModes: () => void; onAddMode: () => void }) {
  return (
    <div className="bv-hub-modes">
      <ModeSelector
        onManageModes={props.onManageModes}
        onAddMode={props.onAddMode}
        openEvent={openModesDropdownEvent}
        tourAnchors={{ selector: "summary-modes", manage: "modes-manage" }}
      />
    </div>
  );
}

// The notification bell of the summary window's title bar: a button with the unread count
// and a panel listing the kept notifications. It records, for as long as the title bar is
// up, detected meetings ("meeting-detected"), toasts sent with recordInBell and the update
// the window's policy announces.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useEvent, useShell } from "../shell/ShellContext";
import { LineIcon } from "../shell/LineIcon";
import { readToastPayload, toastEvent } from "../shell/toasts";
import { useUpdates } from "../updates";
import type { BellStore } from "./bell-store";
import { createBellStore } from "./bell-store";
import type { BellNotification, NotificationKind } from "./notifications";
import { badgeText, bellLabel, unreadCount } from "./notifications";
import type { PanelPlace } from "./panel-layout";
import { panelPlace, relativeTime } from "./panel-layout";
import { meetingDetectedInput, toastInput, updateInput } from "./sources";
import "./bell.css";

export const meetingDetectedEvent = "meeting-detected";

function useBellSources(store: BellStore) {
  useEvent<unknown>(meetingDetectedEvent, (payload) => store.add(meetingDetectedInput(payload)));
  useEvent<unknown>(toastEvent, (payload) => {
    const toast = readToastPayload(payload);
    const input = toast === undefined ? undefined : toastInput(toast);
    if (input !== undefined) store.add(input);
  });
  const { policy } = useUpdates();
  useEffect(() => {
    const input = updateInput(policy);
    if (input !== undefined) store.add(input);
  }, [policy, store]);
}

function BellIcon() {
  return (
    <LineIcon size={18}>
      <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9" />
      <path d="M10.3 21a1.94 1.94 0 0 0 3.4 0" />
    </LineIcon>
  );
}

function KindIcon({ kind }: { kind: NotificationKind }) {
  switch (kind) {
    case "meeting-detected":
      return (
        <LineIcon>
          <path d="m16 13 5.2 3.1a.5.5 0 0 0 .8-.4V8.3a.5.5 0 0 0-.8-.4L16 11" />
          <rect x="2" y="6" width="14" height="12" rx="2" />
        </LineIcon>
      );
    case "update-available":
      return (
        <LineIcon>
          <path d="M12 3v12" />
          <path d="m7 10 5 5 5-5" />
          <path d="M5 21h14" />
        </LineIcon>
      );
    case "app-notice":
      return (
        <LineIcon>
          <circle cx="12" cy="12" r="9" />
          <path d="M12 16v-4" />
          <path d="M12 8h.01" />
        </LineIcon>
      );
  }
}

function Row({ entry, now, onOpen }: { entry: BellNotification; now: number; onOpen: () => void }) {
  return (
    <li>
      <button
        type="button"
        className={`bv-bell-row${entry.read ? "" : " bv-bell-row--unread"}`}
        data-kind={entry.kind}
        onClick={onOpen}
      >
        <span className="bv-bell-row__icon">
          <KindIcon kind={entry.kind} />
        </span>
        <span className="bv-bell-row__text">
          <span className="bv-bell-row__head">
            <span className="bv-bell-row__title">{entry.title}</span>
            {!entry.read && <span className="bv-bell-row__dot" role="img" aria-label="Unread" />}
          </span>
          {entry.body !== undefined && entry.body !== "" && <span className="bv-bell-row__body">{entry.body}</span>}
          <span className="bv-bell-row__time">{relativeTime(entry.createdAt, now)}</span>
        </span>
      </button>
    </li>
  );
}

// Closes the panel on Escape and on a press outside the button and the panel.
function useDismiss(open: boolean, inside: () => (Node | null)[], close: () => void) {
  const latest = useRef({ inside, close });
  useEffect(() => {
    latest.current = { inside, close };
  });
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") latest.current.close();
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (latest.current.inside().some((node) => node !== null && target !== null && node.contains(target))) return;
      latest.current.close();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPress);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPress);
    };
  }, [open]);
}

// The panel's place under `button` and the time its rows are told against.
interface OpenPanel extends PanelPlace {
  now: number;
}

function measure(button: HTMLButtonElement | null): OpenPanel | null {
  if (button === null) return null;
  return { ...panelPlace(button.getBoundingClientRect(), window.innerWidth), now: Date.now() };
}

export function NotificationBell({ onOpenSettings }: { onOpenSettings: () => void }) {
  const shell = useShell();
  const [store] = useState(() => createBellStore(shell.store, () => Date.now()));
  const list = useSyncExternalStore(store.subscribe, store.list);
  useBellSources(store);
  const [panelAt, setPanelAt] = useState<OpenPanel | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const open = panelAt !== null;

  useEffect(() => {
    if (!open) return;
    const onResize = () => setPanelAt(measure(button.current));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [open]);
  useDismiss(
    open,
    () => [button.current, panel.current],
    () => setPanelAt(null),
  );

  const unread = unreadCount(list);
  const openEntry = (entry: BellNotification) => {
    store.markRead(entry.id);
    if (entry.kind === "update-available") {
      setPanelAt(null);
      onOpenSettings();
    }
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className="bv-bell"
        aria-label={bellLabel(unread)}
        title="Notifications"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setPanelAt(open ? null : measure(button.current))}
      >
        <BellIcon />
        {unread > 0 && (
          <span className="bv-bell__badge" aria-hidden="true">
            {badgeText(unread)}
          </span>
        )}
      </button>
      {panelAt !== null && (
        <div
          ref={panel}
          className="bv-bell-panel"
          role="dialog"
          aria-label="Notifications"
          style={{ top: panelAt.top, left: panelAt.left, width: panelAt.width }}
        >
          <div className="bv-bell-panel__head">
            <h2 className="bv-bell-panel__title">Notifications</h2>
            {unread > 0 && (
              <button type="button" className="bv-bell-panel__action" onClick={() => store.markAllRead()}>
                Mark all read
              </button>
            )}
            {list.length > 0 && (
              <button type="button" className="bv-bell-panel__action" onClick={() => store.clear()}>
                Clear
              </button>
            )}
          </div>
          {list.length === 0 ? (
            <div className="bv-bell-panel__empty">
              <p className="bv-bell-panel__empty-title">You're all caught up</p>
              <p className="bv-bell-panel__empty-text">Detected meetings and new versions show up here.</p>
            </div>
          ) : (
            <ul className="bv-bell-panel__list">
              {list.map((entry) => (
                <Row key={entry.id} entry={entry} now={panelAt.now} onOpen={() => openEntry(entry)} />
              ))}
            </ul>
          )}
        </div>
      )}
    </>
  );
}

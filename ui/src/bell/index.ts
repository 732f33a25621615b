// The notification bell of the summary window's title bar and its stored list.
export { NotificationBell } from "./NotificationBell";
export type { BellNotification, NotificationKind } from "./notifications";
export { notificationsKey } from "./notifications";

// The meeting-detected banner of the "meeting-banner" window.
export { MeetingBannerWindow } from "./MeetingBannerWindow";

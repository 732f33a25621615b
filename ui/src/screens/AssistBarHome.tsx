// The assist bar window's content: the live meeting view.
import { MeetingBar } from "../meeting/MeetingBar";

export default function AssistBarHome() {
  return <MeetingBar />;
}

// The assist bar window's content: the live meeting view, with the voices named by the
// speaker-identity services.
import { MeetingBar } from "../meeting/MeetingBar";
import { useSpeakerName } from "../speakers";

export default function AssistBarHome() {
  return <MeetingBar speakerNames={useSpeakerName()} />;
}

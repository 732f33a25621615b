// The meeting summary page's place until the summary screen arrives.
import { SummaryMounted } from "./SummaryMounted";

export default function SummaryChat() {
  return (
    <section className="bv-hub-empty" aria-labelledby="bv-chat-title">
      <h1 id="bv-chat-title" className="bv-hub-empty__title">
        No summary open
      </h1>
      <p className="bv-hub-empty__text">Pick a meeting from the list to read its summary.</p>
      <SummaryMounted />
    </section>
  );
}

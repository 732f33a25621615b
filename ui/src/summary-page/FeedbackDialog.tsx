// "How was this meeting?": four star ratings and a comment for the meeting.
import { useState } from "react";
import { errorText } from "./card-write";
import type { RatingName, Ratings } from "./feedback";
import {
  canSendFeedback,
  commentLimit,
  feedbackArgs,
  feedbackFailed,
  feedbackSent,
  maxStars,
  noRatings,
  ratingNames,
} from "./feedback";
import { DialogFrame } from "../settings/DialogFrame";
import type { PageServices } from "./page-services";

export function FeedbackDialog(props: {
  open: boolean;
  onClose: () => void;
  conversationId: string;
  services: PageServices;
  onSent: () => void;
}) {
  return (
    <DialogFrame
      open={props.open}
      onClose={props.onClose}
      title="How was this meeting?"
      description="Rate the AI assistance. Help us improve."
    >
      {props.open && <FeedbackForm {...props} />}
    </DialogFrame>
  );
}

function FeedbackForm(props: {
  onClose: () => void;
  conversationId: string;
  services: PageServices;
  onSent: () => void;
}) {
  const { onClose, conversationId, services, onSent } = props;
  const [ratings, setRatings] = useState<Ratings>(noRatings);
  const [comment, setComment] = useState("");
  const [sending, setSending] = useState(false);

  const send = async () => {
    setSending(true);
    try {
      await services.invoke("submit_meeting_feedback", feedbackArgs(conversationId, ratings, comment));
      services.notify(feedbackSent);
      onSent();
      onClose();
    } catch (e) {
      services.log("[Summary] submit_meeting_feedback failed", errorText(e));
      services.notify(feedbackFailed(errorText(e)));
    } finally {
      setSending(false);
    }
  };

  return (
    <form
      className="bv-sp-feedback"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      {ratingNames.map((name) => (
        <Stars
          key={name}
          name={name}
          value={ratings[name]}
          onChange={(v) => setRatings((r) => ({ ...r, [name]: v }))}
        />
      ))}
      <textarea
        className="bv-sp-input bv-sp-feedback__comment"
        aria-label="Anything else? (optional)"
        placeholder="Anything else? (optional)"
        maxLength={commentLimit}
        value={comment}
        onChange={(e) => setComment(e.target.value)}
      />
      <div className="bv-dialog__buttons">
        <button
          type="submit"
          className="bv-button bv-button--primary"
          disabled={sending || !canSendFeedback(ratings, comment)}
        >
          Send feedback
        </button>
      </div>
    </form>
  );
}

function Stars(props: { name: RatingName; value: number; onChange: (value: number) => void }) {
  const { name, value, onChange } = props;
  return (
    <div className="bv-sp-stars">
      <span className="bv-sp-stars__label" id={`bv-sp-stars-${name}`}>
        {name}
      </span>
      <div role="radiogroup" aria-labelledby={`bv-sp-stars-${name}`} className="bv-sp-stars__row">
        {Array.from({ length: maxStars }, (_, i) => i + 1).map((n) => (
          <button
            key={n}
            type="button"
            role="radio"
            aria-checked={value === n}
            aria-label={String(n)}
            className={n <= value ? "bv-sp-star bv-sp-star--on" : "bv-sp-star"}
            onClick={() => onChange(value === n ? 0 : n)}
          >
            ★
          </button>
        ))}
      </div>
    </div>
  );
}

// Meeting feedback: four star ratings and a comment sent with `submit_meeting_feedback`,
// and the local flag that remembers the meeting was rated.
import type { Notice } from "./card-write";

export const ratingNames = ["Helpfulness", "Accuracy", "Relevance", "Speed"] as const;
export type RatingName = (typeof ratingNames)[number];
export type Ratings = Record<RatingName, number>;

export const noRatings: Ratings = { Helpfulness: 0, Accuracy: 0, Relevance: 0, Speed: 0 };
export const maxStars = 5;
export const commentLimit = 4000;

export const feedbackKey = (conversationId: string): string => `meeting-feedback:${conversationId}`;

export const canSendFeedback = (ratings: Ratings, comment: string): boolean =>
  ratingNames.some((name) => ratings[name] > 0) || comment.trim() !== "";

// Unrated (0) and an empty comment go as null.
export function feedbackArgs(conversationId: string, ratings: Ratings, comment: string): Record<string, unknown> {
  const stars = (name: RatingName) => (ratings[name] > 0 ? Math.min(maxStars, Math.round(ratings[name])) : null);
  const text = comment.trim().slice(0, commentLimit);
  return {
    conversationId,
    helpfulness: stars("Helpfulness"),
    accuracy: stars("Accuracy"),
    relevance: stars("Relevance"),
    speed: stars("Speed"),
    comment: text === "" ? null : text,
  };
}

export const feedbackSent: Notice = {
  title: "Thanks for the feedback",
  description: "Your rating helps us improve.",
  variant: "success",
};
export const feedbackFailed = (error: string): Notice => ({
  title: "Couldn't send feedback",
  description: error,
  variant: "error",
});

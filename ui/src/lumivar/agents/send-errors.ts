// What a failed send shows. Failures of the back end's own machinery (a task that failed,
// a check that failed, a panic) say nothing the user can act on; they become one plain
// text. The back end's worded refusals ("Still sending to this terminal.", "Sign in to the
// agent in its tab, then send again.") are shown as they are.

export const sendFailedText = "Couldn't send. Try again.";
export const sendTooLongText = "Sending took too long. Try again.";

const internal = /task failed|check failed|panicked|JoinError/i;

export const sendErrorText = (text: string): string => (internal.test(text) ? sendFailedText : text);

// The back end's answer when the tab it was asked to send to has gone.
export const isTabGone = (text: string): boolean => /tab is not open/i.test(text);

// The text the sign-in screen shows for a failed sign-in. The back end ends some error
// texts with a code in square brackets; known codes get a plain sentence, and a raw text
// is shown only when it is short and carries no tags.

export const signInFallback = "Sign in failed. Please try again.";
export const deviceAccountLimitText =
  "You can use at most 2 accounts on this device. Please sign in with one of your previous accounts.";
export const portInUseText = "A previous login attempt is still active. Please wait 10 seconds and try again.";

const codeTexts: Readonly<Record<string, string>> = {
  invalid_grant: "That sign-in link expired. Click Continue to try again.",
  too_many_attempts: "Too many attempts. Wait a few minutes and try again.",
  invalid_request: "Something went wrong signing in. Click Continue to try again.",
  user_inactive: "This account has been deactivated. Contact support for help.",
  microsoft_email_unverified: "Microsoft couldn't confirm you own this email address. Try another sign-in option.",
  microsoft_email_missing: "Your Microsoft account didn't share an email address. Try another sign-in option.",
  microsoft_tenant_not_allowed: "This type of Microsoft account isn't supported.",
  microsoft_not_configured: "Microsoft sign-in isn't available right now. Try another option.",
};

const maxRawLength = 160;

// A sign-in that could not keep its tokens: the desktop's keyring (the Secret Service)
// is missing, locked or has no default keyring. The back end says what to do after one
// of these prefixes; the screen keeps the message until it is dismissed.
const keyringPrefixes = ["Couldn't access platform secure storage: ", "Platform secure storage failure: "];
export const keyringTitle = "Your keyring isn't ready";
export const keyringLead = "Brisvale keeps your sign-in in your desktop's keyring, but ";
export const keyringGeneral =
  "it can't be used right now. Make sure a keyring service (GNOME Keyring, or KeePassXC with its Secret Service integration on) is running and unlocked, then sign in again.";

// The plain message for a keyring failure, or undefined for any other text. The back
// end's own advice ends with "then sign in again."; anything else is the service's
// wording, which is not shown.
export function keyringProblem(text: string): string | undefined {
  for (const prefix of keyringPrefixes) {
    const at = text.indexOf(prefix);
    if (at < 0) continue;
    const reason = text.slice(at + prefix.length).trim();
    return keyringLead + (reason.endsWith("then sign in again.") ? reason : keyringGeneral);
  }
  return undefined;
}

// The code at the very end of the text, "[code]" with lower-case letters, digits and "_".
export function signInErrorCode(text: string): string | undefined {
  return /\[([a-z0-9_]+)\]$/.exec(text)?.[1];
}

export function signInErrorMessage(text: string): string {
  const code = signInErrorCode(text);
  if (code === "device_account_limit") {
    const end = text.length - code.length - 2;
    const start = text.lastIndexOf("): ", end);
    if (start >= 0) {
      const message = text.slice(start + 3, end).trim();
      if (message !== "") return message;
    }
    return deviceAccountLimitText;
  }
  if (code !== undefined && Object.hasOwn(codeTexts, code)) return codeTexts[code]!;
  if (text !== "" && !text.startsWith("Backend ") && text.length <= maxRawLength && !text.includes("[")) return text;
  return signInFallback;
}

// The title of the toast for a sign-in error.
export function signInErrorTitle(text: string): string {
  return text.includes("device_account_limit") ? "Account limit reached" : "Sign in failed";
}

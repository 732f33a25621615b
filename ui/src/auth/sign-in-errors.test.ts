import { describe, expect, it } from "vitest";
import {
  deviceAccountLimitText,
  keyringGeneral,
  keyringLead,
  keyringProblem,
  signInErrorMessage,
  signInErrorTitle,
  signInFallback,
} from "./sign-in-errors";

describe("signInErrorMessage", () => {
  it.each([
    ["Backend refused (403): Ask an admin to free a seat. [device_account_limit]", "Ask an admin to free a seat."],
    ["Backend refused [device_account_limit]", deviceAccountLimitText],
    ["token exchange failed [invalid_grant]", "That sign-in link expired. Click Continue to try again."],
    ["[too_many_attempts]", "Too many attempts. Wait a few minutes and try again."],
    ["x [invalid_request]", "Something went wrong signing in. Click Continue to try again."],
    ["x [user_inactive]", "This account has been deactivated. Contact support for help."],
    ["x [microsoft_tenant_not_allowed]", "This type of Microsoft account isn't supported."],
    // A code only counts at the very end, in lower case.
    ["x [invalid_grant] later", signInFallback],
    ["x [INVALID_GRANT]", signInFallback],
    ["x [unknown_code]", signInFallback],
    ["The browser window was closed", "The browser window was closed"],
    ["Backend answered 502", signInFallback],
    ["a".repeat(160), "a".repeat(160)],
    ["a".repeat(161), signInFallback],
    ["", signInFallback],
  ])("%j shows %j", (text, shown) => {
    expect(signInErrorMessage(text)).toBe(shown);
  });

  it.each([
    ["x [device_account_limit]", "Account limit reached"],
    ["x [invalid_grant]", "Sign in failed"],
  ])("titles %j as %j", (text, title) => {
    expect(signInErrorTitle(text)).toBe(title);
  });
});

describe("keyringProblem", () => {
  const locked = "the keyring is locked. Unlock it (for example in Passwords and Keys), then sign in again.";
  it.each([
    [`Couldn't access platform secure storage: ${locked}`, keyringLead + locked],
    // Wrapped by the sign-in flow's own words.
    [`Could not save the session: Couldn't access platform secure storage: ${locked}`, keyringLead + locked],
    // The service's own wording is not shown.
    ["Couldn't access platform secure storage: org.freedesktop.DBus.Error.ServiceUnknown", keyringLead + keyringGeneral],
    ["Platform secure storage failure: Cannot create an item in a locked collection", keyringLead + keyringGeneral],
    ["token exchange failed [invalid_grant]", undefined],
    ["", undefined],
  ])("%j shows %j", (text, shown) => {
    expect(keyringProblem(text)).toBe(shown);
  });
});

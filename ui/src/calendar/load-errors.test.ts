import { describe, expect, it, vi } from "vitest";
import {
  accessDeniedText,
  describeLoadFailure,
  loadFallbackText,
  notSignedInText,
  requiresCalendarReconnect,
  requiresSignIn,
} from "./load-errors";

describe("describeLoadFailure", () => {
  it.each([
    ['Calendar API error (403): {"error":{"code":403}}', accessDeniedText, false],
    ["Request had insufficient authentication scopes.", accessDeniedText, false],
    ["FORBIDDEN", accessDeniedText, false],
    // Google's refusals all come as "Calendar API error", a 401 included.
    ["Calendar API error (401): Invalid Credentials", accessDeniedText, false],
    ["Not signed in or token failed: no refresh token", notSignedInText, false],
    ["please relogin", notSignedInText, false],
    ["HTTP 401", notSignedInText, false],
    ["Unauthorized", notSignedInText, false],
    [
      "error sending request for url (https://www.googleapis.com/)",
      "Network error. Please check your internet connection.",
      true,
    ],
    ["something odd", loadFallbackText, true],
    ["", loadFallbackText, true],
  ])("%j is shown as %j (toast: %s)", (error, message, toast) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(describeLoadFailure(error)).toEqual({ message, toast });
  });

  it("reads the text of an Error as well", () => {
    expect(describeLoadFailure(new Error("403 Forbidden")).message).toBe(accessDeniedText);
  });
});

describe("what the error asks the user to do", () => {
  it.each([
    [null, false, false],
    [accessDeniedText, false, true],
    [notSignedInText, true, false],
    ["Request had insufficient authentication scopes.", false, true],
    ["Not signed in or token failed: x", true, false],
    ["Network error. Please check your internet connection.", false, false],
    [loadFallbackText, false, false],
  ])("%j: sign in %s, reconnect %s", (error, signIn, reconnect) => {
    expect(requiresSignIn(error)).toBe(signIn);
    expect(requiresCalendarReconnect(error)).toBe(reconnect);
  });
});

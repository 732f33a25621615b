import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { defaultCommandErrorFallback, formatCommandError } from "./command-error";

const timeout = "The request timed out. Please check your internet connection and try again.";
const network = "Network error. Please check your internet connection.";
const session = "Your session expired. Please sign in again.";
const tooMany = "Too many requests. Please wait a moment and try again.";
const server = "The server is having trouble right now. Please try again shortly.";
const quiet = () => {};

describe("formatCommandError", () => {
  it.each([
    ["[TIMEOUT] The request timed out.", timeout],
    ["operation Timed Out", timeout],
    ["[AUTH_401] token timeout", timeout], // first rule wins
    ["[NETWORK] Couldn't reach the server.", network],
    ["error sending request for url (https://x)", network],
    ["DNS lookup failed", network],
    ["Failed to fetch", network],
    ["You are offline", network],
    ["[AUTH_401] Unauthorized", session],
    ["status 401", session],
    ["HTTP 429", tooMany],
    ["too many requests", tooMany],
    ["[SERVER] oops", server],
    ["status 500", server],
    ["Internal Server Error", server],
    ["[STORAGE] the token store could not be read", defaultCommandErrorFallback],
    ["[ORIGIN_MISMATCH] stored tokens belong to another server", defaultCommandErrorFallback],
    ["[STORAGE] read failed: connection refused", network],
    ["", defaultCommandErrorFallback],
  ])("%j shows %j", (text, shown) => {
    expect(formatCommandError(text, undefined, quiet)).toBe(shown);
  });

  it.each([
    [new Error("socket timeout"), timeout],
    [{ message: "401" }, session],
    [{ message: 5 }, "Fallback text"],
    [null, "Fallback text"],
    [42, "Fallback text"],
  ])("reads the text of %j", (error, shown) => {
    expect(formatCommandError(error, "Fallback text", quiet)).toBe(shown);
  });

  it("logs the raw text with its prefix", () => {
    const lines: unknown[][] = [];
    formatCommandError("[STORAGE] x", undefined, (...args) => lines.push(args));
    expect(lines).toEqual([["[cmd error]", "[STORAGE] x"]]);
  });

  it("shows the fallback for any text without a known word", () => {
    fc.assert(fc.property(fc.stringMatching(/^[qwyzj ]*$/), (text) => formatCommandError(text, "F", quiet) === "F"));
  });
});

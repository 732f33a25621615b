import { describe, expect, it } from "vitest";
import { lastMeaningfulLine, rejectionReason, stripEscapes } from "./screen-text";

describe("stripEscapes", () => {
  it("takes out colours, cursor moves, titles and stray control characters", () => {
    expect(stripEscapes("\x1b[1;31mError\x1b[0m\x1b[2K\x1b]0;claude\x07 done\x1b]8;;http://x\x1b\\link\x08")).toBe(
      "Error donelink",
    );
  });
});

describe("rejectionReason", () => {
  it.each([
    ["Incorrect API key provided: sk-abc", false, "the sign-in was rejected"],
    ["Incorrect API key provided: sk-abc", true, "the API key was rejected"],
    ["unexpected status 401 Unauthorized: Missing bearer", false, "the sign-in was rejected"],
    ["Invalid API key · Please run /login", true, "the API key was rejected"],
    ['API Error: 401 {"type":"error","error":{"type":"authentication_error"}}', false, "the sign-in was rejected"],
    ["invalid x-api-key", true, "the API key was rejected"],
    ["OAuth token has expired. Please obtain a new token", false, "the sign-in has expired"],
    ["Error: No API key found for the selected model", false, "no sign-in was found"],
    ["\x1b[31mAPI Error: 401\x1b[0m", false, "the sign-in was rejected"],
    ["All good, editing files", false, undefined],
  ])("%j (key: %s) → %s", (output, key, reason) => {
    expect(rejectionReason(output, key)).toBe(reason);
  });

  it("ignores the programs' own bracketed log lines", () => {
    expect(rejectionReason("[2025-05-06T10:00:00Z] ERROR api error: 401\nready\n", false)).toBeUndefined();
    expect(rejectionReason("[auth] invalid x-api-key", true)).toBeUndefined();
  });

  it("looks at the newest 400 characters only", () => {
    const old = `API Error: 401\n${"x".repeat(400)}`;
    expect(rejectionReason(old, false)).toBeUndefined();
    expect(rejectionReason(`${"x".repeat(400)}\nAPI Error: 401`, false)).toBe("the sign-in was rejected");
  });
});

describe("lastMeaningfulLine", () => {
  it.each([
    ["Opening browser...\r\nError: login failed (code 7)\r\nana@box:~$ ", "Error: login failed (code 7)"],
    [
      "Visit https://auth.example/device and enter ABCD-1234\n^C\n$ \n",
      "Visit https://auth.example/device and enter ABCD-1234",
    ],
    ["\x1b[32mLogged out\x1b[0m\nbash-5.2$ ", "Logged out"],
    ["ok\n% \n❯ ", undefined],
    ["", undefined],
  ])("%j → %j", (tail, line) => {
    expect(lastMeaningfulLine(tail)).toBe(line);
  });

  it("cuts a long line to 140 characters", () => {
    const long = "é".repeat(200);
    expect(lastMeaningfulLine(long)).toBe(`${"é".repeat(140)}…`);
  });
});

import { describe, expect, it } from "vitest";
import type { ConnectorKind } from "../terminal/types";
import type { ConnectorStatus, SignIn, SignInNotes } from "./connectors";
import { chooserState, isReady, readStatuses, setupRow } from "./connectors";
import { wireStatus } from "./fake-agents";

const status = (signIn: SignIn, patch: Partial<ConnectorStatus> = {}): ConnectorStatus => ({
  connector: "codex",
  name: "Codex",
  installed: true,
  installHint: "npm install -g @openai/codex",
  signIn,
  loginStamp: 0,
  ...patch,
});

const notes = (trusted: ConnectorKind[] = [], rejected: ConnectorKind[] = []): SignInNotes => ({
  trusted: new Set(trusted),
  rejected: new Set(rejected),
});

describe("readStatuses", () => {
  it("reads each agent's report by its kind and skips what is not one", () => {
    const read = readStatuses([
      wireStatus("claude", { signIn: "keySaved", loginStamp: 1700 }),
      { ...wireStatus("codex", { installed: false }), signIn: "somethingNew" },
      { connector: { kind: "cursor" }, installed: true },
      { name: "no connector" },
      "junk",
    ]);
    expect(Object.keys(read)).toEqual(["claude", "codex"]);
    expect(read.claude).toMatchObject({ signIn: "keySaved", loginStamp: 1700, installed: true });
    // A sign-in state this interface does not know is not taken for a sign-in.
    expect(read.codex).toMatchObject({ signIn: "unknown", installed: false });
    expect(readStatuses(null)).toEqual({});
  });
});

describe("readiness and the texts of an agent's state", () => {
  it.each<[string, ConnectorStatus | undefined, SignInNotes, boolean, string, string]>([
    ["not read yet", undefined, notes(), false, "Checking", ""],
    ["not installed", status("signedOut", { installed: false }), notes(), false, "Not installed", "Not installed"],
    [
      "not installed, even trusted",
      status("signedIn", { installed: false }),
      notes(["codex"]),
      false,
      "Not installed",
      "Not installed",
    ],
    ["signed out", status("signedOut"), notes(), false, "Needs sign-in", "Installed · not signed in"],
    ["key rejected", status("keyRejected"), notes(), false, "Sign-in rejected", "Key rejected · sign in again"],
    [
      "rejected in a tab",
      status("signedIn"),
      notes([], ["codex"]),
      false,
      "Sign-in rejected",
      "Sign-in rejected · sign in again",
    ],
    ["signed in", status("signedIn"), notes(), true, "Connected", "Ready"],
    [
      "key saved",
      status("keySaved"),
      notes(),
      true,
      "Key saved · checked on first use",
      "Key saved · checked on first use",
    ],
    ["unknown", status("unknown"), notes(), true, "Sign-in checked on first use", "Sign-in checked on first use"],
    [
      "signed out but trusted",
      status("signedOut"),
      notes(["codex"]),
      true,
      "Sign-in checked on first use",
      "Sign-in checked on first use",
    ],
    ["rejected but trusted", status("signedIn"), notes(["codex"], ["codex"]), true, "Connected", "Ready"],
  ])("%s", (_, given, seen, ready, chooser, row) => {
    expect(isReady(given, seen)).toBe(ready);
    expect(chooserState(given, seen)).toBe(chooser);
    if (given !== undefined) expect(setupRow(given, seen, false).text).toBe(row);
  });

  it.each<[SignIn, string]>([
    ["signedIn", "Ready · selected"],
    ["keySaved", "Key saved · checked on first use · selected"],
    ["unknown", "Sign-in checked on first use · selected"],
  ])("a ready %s agent that is selected says so", (signIn, text) => {
    expect(setupRow(status(signIn), notes(), true)).toEqual({ kind: "ready", text });
  });

  it("offers installing, signing in or using by the row's kind", () => {
    expect(setupRow(status("signedIn", { installed: false }), notes(), true).kind).toBe("missing");
    expect(setupRow(status("keyRejected"), notes(), true).kind).toBe("signedOut");
    expect(setupRow(status("unknown"), notes(), false).kind).toBe("ready");
  });
});

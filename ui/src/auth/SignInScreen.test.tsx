import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import { SignInGate } from "./SignInGate";
import { keyringLead, keyringTitle, signInFallback } from "./sign-in-errors";

const noKeyring =
  "Couldn't access platform secure storage: there is no default keyring and none was created. Create one (for example in Passwords and Keys) and make it the default, then sign in again.";
const profile = { id: "u1", email: "a@b.test", name: "A B" };

// The summary window's gate, signed out, whose sign-in answers with each of `answers` in turn
// (a text is a failure with that text).
function signedOut(answers: (string | object)[]) {
  const t = testShell("summary");
  t.fake.handle("sign_in_with_browser", () => {
    const answer = answers.shift();
    return typeof answer === "string" ? Promise.reject(answer) : answer;
  });
  render(
    <ShellContext.Provider value={t.shell}>
      <SignInGate>
        <p>Signed in</p>
      </SignInGate>
    </ShellContext.Provider>,
  );
  const signIn = async () => fireEvent.click(await screen.findByRole("button", { name: /Continue/ }));
  return { t, signIn };
}

describe("the sign-in screen's keyring message", () => {
  it("stays until dismissed when the keyring cannot keep the sign-in", async () => {
    const { t, signIn } = signedOut([noKeyring]);
    await signIn();
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(t.toasts[0]).toMatchObject({
      title: keyringTitle,
      description: keyringLead + noKeyring.slice(noKeyring.indexOf("there is")),
      variant: "error",
      duration: Infinity,
    });
    expect(t.dismissed).toEqual([]);
  });

  it("goes once a later sign-in works", async () => {
    const { t, signIn } = signedOut([noKeyring, profile]);
    await signIn();
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    const id = t.toasts[0]!.id;
    expect(id).toBeDefined();
    await signIn();
    await waitFor(() => expect(t.dismissed).toContain(id));
    expect(t.toasts).toHaveLength(1);
  });

  it("is not raised for another failure, which goes by itself", async () => {
    const { t, signIn } = signedOut(["Backend returned 500"]);
    await signIn();
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(t.toasts[0]).toMatchObject({ title: "Sign in failed", description: signInFallback, duration: 3000 });
  });
});

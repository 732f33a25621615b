// The sign-in screen: the browser sign-in button with its waiting state, the legal links
// and, in wide windows, a picture of a call with the assist bar answering.
import { useEffect, useRef } from "react";
import { useShell, useSignIn } from "../shell/ShellContext";
import { Logo } from "../shell/Logo";
import { keyringProblem, keyringTitle, signInErrorMessage, signInErrorTitle } from "./sign-in-errors";
import { CallPicture } from "./CallPicture";

export const termsUrl = "https://brisvale.app/terms";
export const privacyUrl = "https://brisvale.app/privacy";
// One keyring message at a time: a second failure replaces the first.
const keyringToastId = "sign-in-keyring";

export function SignInScreen() {
  const { toaster, invoke } = useShell();
  const { signingIn, timedOut, signInError, signIn, cancelSignIn } = useSignIn();
  const shownError = useRef<string | null>(null);

  useEffect(() => {
    if (timedOut) void toaster.showError("Sign-in timed out", "Please try again.");
  }, [timedOut, toaster]);

  // The keyring message stays until it is dismissed, but only while this screen shows:
  // once a sign-in has worked (the screen goes), the keyring is ready and the message
  // would say otherwise.
  useEffect(() => () => toaster.dismiss(keyringToastId), [toaster]);

  useEffect(() => {
    if (signInError === null || signInError === shownError.current) {
      shownError.current = signInError;
      return;
    }
    shownError.current = signInError;
    const keyring = keyringProblem(signInError);
    if (keyring !== undefined) {
      void toaster.showError(keyringTitle, keyring, { id: keyringToastId, persistent: true });
      return;
    }
    const limit = signInError.includes("device_account_limit");
    void toaster.showError(
      signInErrorTitle(signInError),
      signInErrorMessage(signInError),
      limit ? { duration: 10_000 } : {},
    );
  }, [signInError, toaster]);

  const start = () => {
    signIn().catch((error: unknown) => {
      const text = typeof error === "string" ? error : String(error);
      const keyring = keyringProblem(text);
      if (keyring !== undefined) {
        void toaster.showError(keyringTitle, keyring, { id: keyringToastId, persistent: true });
        return;
      }
      void toaster.showError("Sign in failed", signInErrorMessage(text));
    });
  };
  const openLink = (url: string) => (event: React.MouseEvent) => {
    event.preventDefault();
    invoke("plugin:opener|open_url", { url }).catch(() => window.open(url, "_blank", "noopener"));
  };

  return (
    <main className="bv-signin">
      <section className="bv-signin__form" aria-labelledby="bv-signin-heading">
        <div className="bv-signin__body">
          <Logo size={56} />
          <h1 id="bv-signin-heading" className="bv-signin__heading">
            Welcome to BrisVale
          </h1>
          <p className="bv-signin__tagline">Your Secret AI Meeting Weapon</p>
          <button
            type="button"
            className="bv-button bv-button--primary bv-button--xl bv-signin__continue"
            onClick={start}
            disabled={signingIn}
            aria-busy={signingIn}
          >
            {signingIn ? (
              <>
                <span className="bv-spinner" aria-hidden="true" />
                Continue in your browser
              </>
            ) : (
              <>
                Continue
                <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
                  <path
                    d="M4 9h10M10 5l4 4-4 4"
                    fill="none"
                    stroke="currentColor"
                    strokeWidth="1.8"
                    strokeLinecap="round"
                    strokeLinejoin="round"
                  />
                </svg>
              </>
            )}
          </button>
          {signingIn && (
            <button type="button" className="bv-link bv-signin__cancel" onClick={() => void cancelSignIn()}>
              Cancel
            </button>
          )}
        </div>
        <p className="bv-signin__legal">
          By signing up, you agree to our{" "}
          <a href={termsUrl} onClick={openLink(termsUrl)}>
            Terms of Service
          </a>{" "}
          and{" "}
          <a href={privacyUrl} onClick={openLink(privacyUrl)}>
            Privacy Policy
          </a>
        </p>
      </section>
      <section className="bv-signin__picture" aria-label="Brisvale answering during a video call">
        <CallPicture />
        <p className="bv-signin__claim">
          The #1 AI meeting assistant
          <br />
          <span>that works in real time</span>
        </p>
      </section>
    </main>
  );
}

// The summary window's title bar: the logo (to the meetings list), back and forward, the
// notification bell and, while someone is signed in, the search box and the user menu;
// the bar also stands in for the window's frame (WindowFrame.tsx): a press on it moves
// the window, and outside macOS it carries the window buttons and the edges resize.
import { useEffect } from "react";
import { NotificationBell } from "../bell";
import { Logo } from "../shell/Logo";
import { useShell, useSignIn } from "../shell/ShellContext";
import { canGoBack, canGoForward } from "./history-nav";
import { createRefreshGate } from "./profile";
import { SearchBox } from "./SearchBox";
import { useHistoryNav } from "./use-history-nav";
import { UserMenu } from "./UserMenu";
import { ResizeGrips, WindowButtons, noDrag, useBarPress, useSignInFrame, useWindowBackground } from "./WindowFrame";
import "./titlebar.css";

// A focus of the window refreshes the profile (the back end answers with "user:updated"),
// at most once every 30 s.
function useProfileRefresh(signedIn: boolean) {
  const { invoke } = useShell();
  useEffect(() => {
    if (!signedIn) return;
    const due = createRefreshGate();
    const onFocus = () => {
      if (!due(Date.now())) return;
      invoke("refresh_user_profile").catch((error: unknown) =>
        console.warn("[TitleBar] refresh_user_profile failed:", error),
      );
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [invoke, signedIn]);
}

function Chevron({ direction }: { direction: "left" | "right" }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path
        d={direction === "left" ? "M10 3.5L5.5 8l4.5 4.5" : "M6 3.5L10.5 8 6 12.5"}
        fill="none"
        stroke="currentColor"
        strokeWidth="1.7"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function SummaryTitleBar() {
  const { user, loading } = useSignIn();
  const { nav, state } = useHistoryNav();
  const signedIn = user !== null;
  useWindowBackground();
  useSignInFrame(signedIn, loading);
  useProfileRefresh(signedIn);
  const onPress = useBarPress(signedIn);

  return (
    <>
      <header className="bv-titlebar bv-tb" onMouseDown={onPress}>
        <div className="bv-tb__start">
          <button
            type="button"
            className="bv-tb__logo"
            aria-label="Meetings"
            {...noDrag}
            onClick={() => nav.navigate("/summary")}
          >
            <Logo size={22} />
            <span className="bv-titlebar__name">BrisVale</span>
          </button>
          <button
            type="button"
            className="bv-tb__nav"
            aria-label="Back"
            disabled={!canGoBack(state)}
            {...noDrag}
            onClick={() => nav.back()}
          >
            <Chevron direction="left" />
          </button>
          <button
            type="button"
            className="bv-tb__nav"
            aria-label="Forward"
            disabled={!canGoForward(state)}
            {...noDrag}
            onClick={() => nav.forward()}
          >
            <Chevron direction="right" />
          </button>
        </div>
        <div className="bv-tb__middle">
          {user !== null && (
            <div className="bv-tb__nodrag" {...noDrag}>
              <SearchBox userName={typeof user.name === "string" ? user.name : undefined} navigate={nav.navigate} />
            </div>
          )}
        </div>
        <div className="bv-tb__end">
          <div className="bv-tb__nodrag" {...noDrag}>
            <NotificationBell onOpenSettings={() => nav.navigate("/settings")} />
            {user !== null && <UserMenu user={user} pathname={state.pathname} navigate={nav.navigate} />}
          </div>
          <WindowButtons signedIn={signedIn} />
        </div>
      </header>
      <ResizeGrips signedIn={signedIn} />
    </>
  );
}

// The summary window's title bar: the logo (to the meetings list), back and forward, the
// notification bell and, while someone is signed in, the search box and the user menu. The
// window keeps the system's own frame and window buttons, so the bar draws none of its own.
import { useEffect } from "react";
import { NotificationBell } from "../bell";
import { Logo } from "../shell/Logo";
import { useShell, useSignIn } from "../shell/ShellContext";
import { useTheme } from "../shell/ThemeProvider";
import { canGoBack, canGoForward } from "./history-nav";
import { createRefreshGate } from "./profile";
import { SearchBox } from "./SearchBox";
import { useHistoryNav } from "./use-history-nav";
import { UserMenu } from "./UserMenu";
import "./titlebar.css";

// What shows behind the page while the window paints or resizes.
const windowBackground = { dark: "rgb(17, 17, 19)", light: "rgb(255, 255, 255)" };

function useWindowBackground() {
  const { resolved } = useTheme();
  useEffect(() => {
    const root = document.documentElement;
    root.style.setProperty("background-color", windowBackground[resolved]);
    return () => {
      root.style.removeProperty("background-color");
    };
  }, [resolved]);
}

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
  const { user } = useSignIn();
  const { nav, state } = useHistoryNav();
  useWindowBackground();
  useProfileRefresh(user !== null);

  return (
    <header className="bv-titlebar bv-tb">
      <div className="bv-tb__start">
        <button type="button" className="bv-tb__logo" aria-label="Meetings" onClick={() => nav.navigate("/summary")}>
          <Logo size={22} />
          <span className="bv-titlebar__name">BrisVale</span>
        </button>
        <button
          type="button"
          className="bv-tb__nav"
          aria-label="Back"
          disabled={!canGoBack(state)}
          onClick={() => nav.back()}
        >
          <Chevron direction="left" />
        </button>
        <button
          type="button"
          className="bv-tb__nav"
          aria-label="Forward"
          disabled={!canGoForward(state)}
          onClick={() => nav.forward()}
        >
          <Chevron direction="right" />
        </button>
      </div>
      <div className="bv-tb__middle">
        {user !== null && (
          <SearchBox userName={typeof user.name === "string" ? user.name : undefined} navigate={nav.navigate} />
        )}
      </div>
      <div className="bv-tb__end">
        <NotificationBell onOpenSettings={() => nav.navigate("/settings")} />
        {user !== null && <UserMenu user={user} pathname={state.pathname} navigate={nav.navigate} />}
      </div>
    </header>
  );
}

// The full-window screen shown when a layout fails to render or a page fails to load.
import { useRouteError } from "react-router";
import { Component } from "react";
import type { ErrorInfo, ReactNode } from "react";
import { Logo } from "./Logo";

export function ReloadScreen() {
  return (
    <main className="bv-reload" role="alert">
      <div className="bv-reload__card">
        <div className="bv-reload__brand">
          <Logo size={40} />
          <span>BrisVale</span>
        </div>
        <h1 className="bv-reload__title">Oops!</h1>
        <p className="bv-reload__lead">Something unexpected happened</p>
        <p className="bv-reload__text">Don't worry! Just click the reload button below to restart the app.</p>
        <button
          type="button"
          className="bv-button bv-button--primary bv-button--lg"
          onClick={() => window.location.reload()}
        >
          <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
            <path
              d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9M13.5 2.5v3h-3"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              strokeLinecap="round"
              strokeLinejoin="round"
            />
          </svg>{" "}
          Reload
        </button>
      </div>
    </main>
  );
}

// The error element of a layout route: a lazy page that failed to load or a render error.
export function RouteErrorScreen() {
  const error = useRouteError();
  console.error("[ui] screen failed:", error);
  return <ReloadScreen />;
}

// Catches render failures outside the router (the window's own tree).
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ui] render failed:", error, info.componentStack);
  }

  override render(): ReactNode {
    return this.state.failed ? <ReloadScreen /> : this.props.children;
  }
}

// The settings layout: the heading, the sidebar of pages with "Sign out" and "Quit
// Brisvale", and the page area. "General" carries a dot while an update is available. In
// the dashboard window a strip at the top drags it.
import { Outlet, useLocation, useNavigate } from "react-router";
import { Suspense } from "react";
import { useShell, useSignIn } from "../shell/ShellContext";
import { SummaryMounted } from "../screens/SummaryMounted";
import { activeEntry, generalPath, settingsEntries } from "./entries";
import { useUpdates } from "./updates-slot";
import "./settings-layout.css";

export default function SettingsLayout() {
  const shell = useShell();
  const { signOut } = useSignIn();
  const { showUpdateBadge } = useUpdates();
  const navigate = useNavigate();
  const location = useLocation();
  const active = activeEntry(location.pathname);
  const dashboard = shell.kind.kind === "dashboard";

  return (
    <div className={`bv-settings${dashboard ? " bv-settings--window" : ""}`}>
      {dashboard && <div className="bv-drag-strip" data-drag-region="" aria-hidden="true" />}
      <nav className="bv-settings__nav" aria-label="Settings">
        <h1 className="bv-settings__heading">Settings</h1>
        <ul className="bv-settings__list">
          {settingsEntries.map((entry) => (
            <li key={entry.path}>
              <button
                type="button"
                className={`bv-nav-item${entry === active ? " bv-nav-item--active" : ""}`}
                aria-current={entry === active ? "page" : undefined}
                data-walkthrough={`nav-${entry.path.slice(1)}`}
                onClick={() => void navigate(entry.path, { replace: true })}
              >
                {entry.label}
                {entry.path === generalPath && showUpdateBadge && (
                  <span
                    className="bv-nav-item__dot"
                    role="img"
                    aria-label="Update available"
                    title="Update available"
                  />
                )}
              </button>
            </li>
          ))}
        </ul>
        <div className="bv-settings__footer">
          <button type="button" className="bv-nav-item" onClick={() => void signOut()}>
            Sign out
          </button>
          <button
            type="button"
            className="bv-nav-item bv-nav-item--danger"
            onClick={() =>
              void shell.invoke("exit_app").catch((error: unknown) => console.error("[ui] exit_app failed:", error))
            }
          >
            Quit Brisvale
          </button>
        </div>
      </nav>
      {/* In the summary window a settings page stands where a dialog over the meeting
          hub would, so it ends the boot splash as the hub does; without it a window
          reloaded on a settings page would keep the splash until its time limit. */}
      {shell.kind.kind === "summary" && <SummaryMounted />}
      <div className="bv-settings__content">
        <Suspense fallback={<div className="bv-lazy-placeholder" />}>
          <Outlet />
        </Suspense>
      </div>
    </div>
  );
}

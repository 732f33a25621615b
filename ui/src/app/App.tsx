// The tree of one window, chosen by its label: the single-screen windows render their
// screen alone; the full windows get the theme, the application state, the sign-in gate
// and the router, and the summary window also its boot splash, title bar, toast receiver
// and update prompts. The summary and dashboard windows run the update provider; the
// summary window runs the walkthrough's hub tour, the main window its assist bar tour.
import { useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import { RouterProvider, createBrowserRouter } from "react-router";
import { Toaster } from "sonner";
import { ReSignInCheck } from "../auth/ReSignInCheck";
import { SignInGate } from "../auth/SignInGate";
import { MeetingBannerWindow } from "../banner";
import { CaptureOverlay } from "../capture-overlay";
import { McpNoticeWindow } from "../mcp-notice/McpNoticeWindow";
import { BootSplash } from "../shell/BootSplash";
import { installCopyHook } from "../shell/copy-hook";
import { ErrorBoundary } from "../shell/ReloadScreen";
import type { Shell } from "../shell/shell";
import { ShellContext, useEvent, useShell, useSignIn } from "../shell/ShellContext";
import { ThemeProvider, useTheme } from "../shell/ThemeProvider";
import { ToastReceiver } from "../shell/ToastReceiver";
import { AppStateProvider } from "../state/AppStateProvider";
import { SummaryTitleBar } from "../titlebar/SummaryTitleBar";
import { UpdateBanner, UpdateProvider, UpdateRestartPrompt } from "../updates";
import { SummaryMicAccessDialog } from "../hub/MicAccessDialog";
import { Walkthrough } from "../walkthrough";
import { windowRoutes } from "./routes";

export const closeRequestedEvent = "window:close-requested";

function WindowRouter() {
  const { kind } = useShell();
  const router = useMemo(() => createBrowserRouter(windowRoutes(kind)), [kind]);
  return <RouterProvider router={router} />;
}

function AppToaster() {
  const { resolved } = useTheme();
  return (
    <Toaster
      theme={resolved}
      position="bottom-right"
      richColors
      closeButton
      duration={3000}
      toastOptions={{ className: "bv-toast" }}
      containerAriaLabel="Notifications"
    />
  );
}

// The dashed frame shown while the assist windows are hidden from screen capture.
function CaptureFrame() {
  const shell = useShell();
  const [detectable, setDetectable] = useState(true);
  useEffect(() => {
    shell
      .invoke<unknown>("get_assist_windows_detectable")
      .then((answer) => {
        if (typeof answer === "boolean") setDetectable(answer);
      })
      .catch(() => {});
  }, [shell]);
  useEvent<unknown>("assist-windows-detectable-changed", (payload) => {
    if (typeof payload === "boolean") setDetectable(payload);
  });
  return detectable ? null : <div className="bv-capture-frame" aria-hidden="true" />;
}

function TitleBar() {
  return <SummaryTitleBar />;
}

function SummaryWindow() {
  const { user } = useSignIn();
  const shell = useShell();
  useEffect(
    () =>
      installCopyHook({
        release: () => {
          shell.invoke("release_home_after_copy").catch(() => {});
        },
        doc: document,
        clipboard: navigator.clipboard,
      }),
    [shell],
  );
  return (
    <>
      <ToastReceiver />
      <BootSplash />
      <UpdateProvider>
        <div className={`bv-surface${user === null ? " bv-surface--signin" : ""}`}>
          <TitleBar />
          <CaptureFrame />
          <div className="bv-surface__content">
            <SignInGate>
              <ReSignInCheck />
              <UpdateRestartPrompt />
              <WindowRouter />
              <SummaryMicAccessDialog />
              <Walkthrough phase="hub" />
            </SignInGate>
          </div>
          <UpdateBanner />
        </div>
      </UpdateProvider>
    </>
  );
}

function MainWindowHooks() {
  const shell = useShell();
  useEffect(() => {
    const ask = async () => {
      const granted = await shell.invoke<unknown>("plugin:notification|is_permission_granted");
      if (granted !== true) await shell.invoke("plugin:notification|request_permission");
    };
    ask().catch((error: unknown) => console.warn("[notifications] permission not granted:", error));
  }, [shell]);
  useEvent(closeRequestedEvent, () => {
    shell.bridge.emit("assist_bar_closed", null).catch(() => {});
  });
  return null;
}

function FullWindow() {
  const shell = useShell();
  let content: ReactNode;
  if (!shell.desktop) content = <WindowRouter />;
  else if (shell.kind.kind === "summary") content = <SummaryWindow />;
  else {
    content = (
      <>
        {shell.kind.kind === "main" && <MainWindowHooks />}
        <div className={`bv-window bv-window--${shell.kind.kind}`}>
          <SignInGate>
            {shell.kind.kind === "dashboard" ? (
              <UpdateProvider>
                <WindowRouter />
              </UpdateProvider>
            ) : (
              <>
                <WindowRouter />
                {shell.kind.kind === "main" && <Walkthrough phase="assistbar" />}
              </>
            )}
          </SignInGate>
        </div>
      </>
    );
  }
  return (
    <ThemeProvider>
      <AppStateProvider>
        <ErrorBoundary>{content}</ErrorBoundary>
        <AppToaster />
      </AppStateProvider>
    </ThemeProvider>
  );
}

export function App({ shell }: { shell: Shell }) {
  const kind = shell.kind;
  let tree: ReactNode;
  if (kind.kind === "capture-overlay") tree = <CaptureOverlay monitorIndex={kind.monitorIndex} />;
  else if (kind.kind === "mcp-notice") tree = <McpNoticeWindow />;
  else if (kind.kind === "meeting-banner") tree = <MeetingBannerWindow />;
  else tree = <FullWindow />;
  return <ShellContext.Provider value={shell}>{tree}</ShellContext.Provider>;
}

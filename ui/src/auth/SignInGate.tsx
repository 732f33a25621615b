// The sign-in gate around every full window's content: nothing while the first check
// runs, the sign-in screen (or nothing, in the assist bar's window) without a user, and
// the permissions gate with the content once someone is signed in.
import { useEffect, useRef } from "react";
import type { ReactNode } from "react";
import { PermissionsGate } from "../permissions/PermissionsGate";
import { useShell, useSignIn } from "../shell/ShellContext";
import { mainSignedOut } from "./main-signed-out";
import { SignInScreen } from "./SignInScreen";

const twoFrames = (callback: () => void) => requestAnimationFrame(() => requestAnimationFrame(callback));

export function SignInGate({ children }: { children: ReactNode }) {
  const shell = useShell();
  const { user, loading } = useSignIn();
  const resolvedMarked = useRef(false);
  const hadUser = useRef(false);
  const kind = shell.kind.kind;

  useEffect(() => {
    if (loading || resolvedMarked.current) return;
    resolvedMarked.current = true;
    shell.timing.mark(`auth_resolved user=${user === null ? "no" : "yes"}`);
    if (kind === "summary" && user === null) twoFrames(() => shell.timing.declareReady());
  }, [kind, loading, shell.timing, user]);

  useEffect(() => {
    if (user !== null) {
      hadUser.current = true;
      return;
    }
    if (loading || kind !== "main" || !shell.desktop) return;
    void mainSignedOut(
      {
        label: shell.label,
        clearMeetingFlag: () => shell.store.set("assist-bar-meeting-in-progress", "false"),
        emit: (event, payload) => shell.bridge.emit(event, payload),
        invoke: (cmd, args) => shell.invoke(cmd, args),
      },
      hadUser.current,
    );
  }, [kind, loading, shell, user]);

  if (loading) return null;
  if (user === null) return kind === "main" ? null : <SignInScreen />;
  return <PermissionsGate>{children}</PermissionsGate>;
}

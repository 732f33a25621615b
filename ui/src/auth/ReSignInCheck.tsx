// Asks the user to sign in again after an update that requires it, once per page, and
// never in the middle of a meeting.
import { useEffect, useRef, useState } from "react";
import { useAppState } from "../state/AppStateProvider";
import { useShell, useSignIn } from "../shell/ShellContext";
import { reloginRequired, sessionVersionKey } from "./relogin";

export const lastPolicyKey = "app-update:last-policy";

function requiredVersion(stored: string | null): string | undefined {
  if (stored === null) return undefined;
  try {
    const policy = JSON.parse(stored) as { reloginRequiredVersion?: unknown };
    return typeof policy.reloginRequiredVersion === "string" ? policy.reloginRequiredVersion : undefined;
  } catch {
    return undefined;
  }
}

export function ReSignInCheck() {
  const shell = useShell();
  const { user, signOut } = useSignIn();
  const { isMeetingInProgress } = useAppState();
  const [version, setVersion] = useState<string | undefined>(undefined);
  const done = useRef(false);

  useEffect(() => {
    shell
      .invoke<unknown>("get_app_version")
      .then((answer) => {
        if (typeof answer === "string" && answer !== "") setVersion(answer);
      })
      .catch(() => {});
  }, [shell]);

  useEffect(() => {
    if (user === null || version === undefined || done.current) return;
    const stored = shell.store.get(sessionVersionKey);
    if (stored === null) {
      shell.store.set(sessionVersionKey, version);
      return;
    }
    if (!reloginRequired(stored, requiredVersion(shell.store.get(lastPolicyKey)), version)) return;
    if (isMeetingInProgress) return;
    done.current = true;
    shell.store.remove(sessionVersionKey);
    void shell.toaster.show("Please sign in again", "We've updated Brisvale. Please sign in again to continue.", {
      persistent: true,
    });
    void signOut();
  }, [isMeetingInProgress, shell, signOut, user, version]);

  return null;
}

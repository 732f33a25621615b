// While the hub shows, the signed-in user's profile is refreshed when the window gains
// focus, at most once a minute.
import { useEffect, useRef } from "react";
import { useShell } from "../shell/ShellContext";

export const profileRefreshIntervalMs = 60_000;

export function useProfileRefreshOnFocus(): void {
  const { invoke } = useShell();
  const last = useRef<number | null>(null);
  useEffect(() => {
    const onFocus = () => {
      const now = Date.now();
      if (last.current !== null && now - last.current < profileRefreshIntervalMs) return;
      last.current = now;
      invoke("refresh_user_profile").catch((e: unknown) => console.warn("[Hub] refresh_user_profile failed", e));
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [invoke]);
}

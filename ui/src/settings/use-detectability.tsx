// The shown value of the assist windows' screen-capture setting, shared by the switch's two
// forms: read from the back end on mount and kept in step with its change event. A change
// shows the new value at once, the back end's answer then wins, and a refusal puts the
// old value back with a notice. A change asked for while one runs is ignored.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../shell/command-error";
import { useEvent, useShell } from "../shell/ShellContext";
import { detectabilityFailedId, detectabilityFailedMs, detectabilityFailure } from "./detectability";

export function useDetectability(): { detectable: boolean; change: (wanted: boolean) => Promise<void> } {
  const { invoke, toaster } = useShell();
  const [detectable, setDetectable] = useState(true);
  const busy = useRef(false);

  useEffect(() => {
    let current = true;
    invoke<unknown>("get_assist_windows_detectable")
      .then((value) => {
        if (current && typeof value === "boolean") setDetectable(value);
      })
      .catch((e: unknown) => console.warn("[Detectability] get_assist_windows_detectable failed", e));
    return () => {
      current = false;
    };
  }, [invoke]);
  useEvent<unknown>("assist-windows-detectable-changed", (value) => {
    if (typeof value === "boolean") setDetectable(value);
  });

  const change = async (wanted: boolean) => {
    if (busy.current || wanted === detectable) return;
    busy.current = true;
    const before = detectable;
    setDetectable(wanted);
    try {
      const answer = await invoke<unknown>("set_assist_windows_detectable", { detectable: wanted });
      setDetectable(typeof answer === "boolean" ? answer : wanted);
    } catch (error) {
      console.warn("[Detectability] set_assist_windows_detectable failed", error);
      setDetectable(before);
      const notice = detectabilityFailure(wanted, error === undefined ? "" : errorText(error));
      void toaster.showError(notice.title, notice.description, {
        id: detectabilityFailedId,
        duration: detectabilityFailedMs,
      });
    } finally {
      busy.current = false;
    }
  };

  return { detectable, change };
}

// The switch that hides the assist windows from screen capture, as two segments
// ("Visible" / "Stealth"). It shows the back end's value and follows its changes; a click
// shows the new value at once, and a refusal puts the old one back with a notice.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../shell/command-error";
import { useEvent, useShell } from "../shell/ShellContext";
import { detectabilityFailedId, detectabilityFailedMs, detectabilityFailure, segmentTitle } from "./detectability";
import "./detectability.css";

export function DetectabilitySwitch() {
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

  return (
    <div
      className="bv-detect-segments"
      role="group"
      aria-label="Screen capture"
      data-walkthrough="settings-undetectable"
    >
      {[true, false].map((value) => (
        <button
          key={String(value)}
          type="button"
          className="bv-detect-segments__item"
          aria-pressed={detectable === value}
          title={segmentTitle(value)}
          onClick={() => void change(value)}
        >
          {value ? "Visible" : "Stealth"}
        </button>
      ))}
    </div>
  );
}

import { useCallback, useSyncExternalStore } from "react";
import type { Bridge } from "../bridge";
import { readinessText } from "./bridge-status";

export function ShellPage({ bridge }: { bridge: Bridge }) {
  const subscribe = useCallback((onChange: () => void) => bridge.onReadiness(onChange), [bridge]);
  const readiness = useSyncExternalStore(subscribe, () => bridge.readiness());
  return (
    <main>
      <h1>Brisvale</h1>
      <dl>
        <dt>Window</dt>
        <dd aria-label="Window">{bridge.label}</dd>
        <dt>Bridge</dt>
        <dd aria-label="Bridge" data-state={readiness}>
          {readinessText(readiness)}
        </dd>
      </dl>
    </main>
  );
}

// Runs a viewer's loading step once per file and holds its outcome; an outcome that
// arrives after the view went away is dropped.
import { useEffect, useState } from "react";
import { errorText } from "../../../shell/command-error";

export type Loaded<T> = { kind: "loading" } | { kind: "ready"; value: T } | { kind: "failed"; error: string };

export function useLoaded<T>(load: () => Promise<T>, key: string): Loaded<T> {
  const [state, setState] = useState<{ key: string; loaded: Loaded<T> } | null>(null);
  useEffect(() => {
    let live = true;
    load().then(
      (value) => live && setState({ key, loaded: { kind: "ready", value } }),
      (error: unknown) =>
        live && setState({ key, loaded: { kind: "failed", error: errorText(error) || String(error) } }),
    );
    return () => {
      live = false;
    };
    // `load` is a fresh closure each render; the file (`key`) decides when to run it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state !== null && state.key === key ? state.loaded : { kind: "loading" };
}

// Files dragged onto the window from the desktop. The desktop layer reports each step of a
// drag as "window-file-drop" {kind: "enter" | "over" | "drop" | "leave", paths} with
// absolute local paths; useFileDrop hands them to a screen while it is mounted, and keeps
// the web view from opening dropped files itself meanwhile.
import { useEffect, useState } from "react";
import { useEvent } from "./ShellContext";

export const fileDropEvent = "window-file-drop";

export type FileDropKind = "enter" | "over" | "drop" | "leave";

export interface FileDrop {
  kind: FileDropKind;
  paths: string[];
}

const kinds: readonly string[] = ["enter", "over", "drop", "leave"];

export function readFileDrop(payload: unknown): FileDrop | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  if (typeof p.kind !== "string" || !kinds.includes(p.kind)) return undefined;
  const paths = Array.isArray(p.paths)
    ? (p.paths as unknown[]).filter((path): path is string => typeof path === "string" && path !== "")
    : [];
  return { kind: p.kind as FileDropKind, paths };
}

// Passes each step on, except a drop that repeats the one just passed (same paths, no
// other step between): one gesture is handled once even when it is reported twice.
export function dropOnce(): (drop: FileDrop) => boolean {
  let lastDrop: string | undefined;
  return (drop) => {
    if (drop.kind !== "drop") {
      lastDrop = undefined;
      return true;
    }
    const key = JSON.stringify(drop.paths);
    if (key === lastDrop) return false;
    lastDrop = key;
    return true;
  };
}

const stopDefault = (event: Event) => event.preventDefault();

export function useFileDrop(handler: (drop: FileDrop) => void): void {
  // useState calls dropOnce once: its answer, the filter, is the state.
  const [pass] = useState(dropOnce);
  useEvent(fileDropEvent, (payload) => {
    const drop = readFileDrop(payload);
    if (drop === undefined) {
      console.warn("[FileDrop] unreadable drop event", payload);
      return;
    }
    if (pass(drop)) handler(drop);
  });
  useEffect(() => {
    document.addEventListener("dragover", stopDefault);
    document.addEventListener("drop", stopDefault);
    return () => {
      document.removeEventListener("dragover", stopDefault);
      document.removeEventListener("drop", stopDefault);
    };
  }, []);
}

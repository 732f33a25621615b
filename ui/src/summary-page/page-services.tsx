// What the page's views share: the back end, notices as toasts, copying to the clipboard
// with its confirmation, and the page's log lines.
import { useMemo } from "react";
import { useShell } from "../shell/ShellContext";
import type { ToastOptions } from "../shell/toasts";
import type { Invoke } from "../summary/card";
import type { Notice } from "./card-write";
import { errorText } from "./card-write";

export interface PageServices {
  invoke: Invoke;
  notify: (notice: Notice, options?: ToastOptions) => void;
  copy: (text: string, confirmation: string) => Promise<void>;
  log: (line: string, detail?: unknown) => void;
}

export function usePageServices(): PageServices {
  const shell = useShell();
  return useMemo(() => {
    const log = (line: string, detail?: unknown) => console.warn(line, ...(detail === undefined ? [] : [detail]));
    const notify = (notice: Notice, options: ToastOptions = {}) =>
      void shell.toaster.show(notice.title, notice.description, { ...options, variant: notice.variant });
    return {
      invoke: (cmd, args) => shell.invoke(cmd, args),
      notify,
      log,
      copy: async (text, confirmation) => {
        try {
          await navigator.clipboard.writeText(text);
          notify({ title: confirmation, description: "", variant: "success" });
        } catch (error) {
          log("[Summary] copying to the clipboard failed", errorText(error));
        }
      },
    };
  }, [shell]);
}

// The summary window shows the toasts other windows and the back end send it.
import { useShell, useEvent } from "./ShellContext";
import { readToastPayload, toastDismissEvent, toastEvent } from "./toasts";

export function ToastReceiver() {
  const shell = useShell();
  useEvent<unknown>(toastDismissEvent, (payload) => {
    const id = typeof payload === "object" && payload !== null ? (payload as { id?: unknown }).id : undefined;
    if (typeof id === "string") shell.toaster.dismiss(id);
  });
  useEvent<unknown>(toastEvent, (payload) => {
    const t = readToastPayload(payload);
    if (t === undefined) return;
    const emitAll = (event: string | undefined) => () => {
      if (event !== undefined) shell.bridge.emit(event, null).catch(() => {});
    };
    void shell.toaster.show(t.title, t.description, {
      variant:
        t.variant === "error" ? "error" : t.variant === "success" || t.variant === "warning" ? t.variant : "info",
      ...(t.id !== undefined ? { id: t.id } : {}),
      ...(t.persistent === true ? { persistent: true } : { duration: t.duration ?? 3000 }),
      ...(t.actionLabel !== undefined ? { actionLabel: t.actionLabel, onAction: emitAll(t.actionEvent) } : {}),
      ...(t.cancelLabel !== undefined ? { cancelLabel: t.cancelLabel, onCancel: emitAll(t.cancelEvent) } : {}),
    });
  });
  return null;
}

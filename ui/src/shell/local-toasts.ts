// Shows toasts in this window through the toaster on screen.
import { toast } from "sonner";
import type { LocalToastSink } from "./shell";
import type { LocalToast } from "./toasts";

export const sonnerSink: LocalToastSink = {
  show(t: LocalToast) {
    const options = {
      description: t.description,
      duration: t.duration,
      ...(t.id !== undefined ? { id: t.id } : {}),
      ...(t.actionLabel !== undefined ? { action: { label: t.actionLabel, onClick: () => t.onAction?.() } } : {}),
      ...(t.cancelLabel !== undefined ? { cancel: { label: t.cancelLabel, onClick: () => t.onCancel?.() } } : {}),
    };
    switch (t.variant) {
      case "error":
        toast.error(t.title, options);
        break;
      case "success":
        toast.success(t.title, options);
        break;
      case "warning":
        toast.warning(t.title, options);
        break;
      default:
        toast.info(t.title, options);
    }
  },
  dismiss(id: string) {
    toast.dismiss(id);
  },
};

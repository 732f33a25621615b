// Toasts raised anywhere end up in the summary window when it exists: a window other than
// "summary" forwards the toast there as the event "brisvale:app-toast" and shows it
// itself only when the summary window cannot be found (20 looks, 50 ms apart) or the
// forward fails. A failed options object is remembered so the same toast never loops.

export type ToastVariant = "info" | "error" | "success" | "warning";

export const defaultToastDurationMs = 3000;

export interface ToastOptions {
  id?: string;
  duration?: number;
  // True for a toast that stays until it is closed.
  persistent?: boolean;
  actionLabel?: string;
  onAction?: () => void;
  cancelLabel?: string;
  onCancel?: () => void;
  revealHostWindow?: boolean;
  variant?: ToastVariant;
  recordInBell?: boolean;
  forwardedActionEvent?: string;
  forwardedCancelEvent?: string;
}

// What travels between windows (and from the back end) with "brisvale:app-toast".
export interface ToastPayload {
  title: string;
  description: string;
  variant: string;
  recordInBell: boolean;
  id?: string;
  duration?: number;
  persistent?: boolean;
  actionLabel?: string;
  actionEvent?: string;
  cancelLabel?: string;
  cancelEvent?: string;
}

export const toastEvent = "brisvale:app-toast";
export const toastDismissEvent = "brisvale:app-toast-dismiss";

// A toast without a duration gets the local default before it travels: a forwarded toast
// that carried no duration would otherwise never close. Only an explicit `persistent`
// makes it stay.
export function buildToastPayload(title: string, description: string, options: ToastOptions): ToastPayload {
  const variant = options.variant ?? "info";
  const payload: ToastPayload = {
    title,
    description,
    variant,
    recordInBell: options.recordInBell === true || variant === "error",
  };
  if (options.id !== undefined) payload.id = options.id;
  if (options.persistent === true) payload.persistent = true;
  else payload.duration = Number.isFinite(options.duration) ? options.duration : defaultToastDurationMs;
  if (options.actionLabel !== undefined) payload.actionLabel = options.actionLabel;
  if (options.forwardedActionEvent !== undefined) payload.actionEvent = options.forwardedActionEvent;
  if (options.cancelLabel !== undefined) payload.cancelLabel = options.cancelLabel;
  if (options.forwardedCancelEvent !== undefined) payload.cancelEvent = options.forwardedCancelEvent;
  return payload;
}

// Reads a payload that came from another window or the back end; undefined when it is not one.
export function readToastPayload(value: unknown): ToastPayload | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.title !== "string") return undefined;
  const text = (x: unknown) => (typeof x === "string" ? x : undefined);
  const payload: ToastPayload = {
    title: v.title,
    description: text(v.description) ?? "",
    variant: text(v.variant) ?? "info",
    recordInBell: v.recordInBell === true,
  };
  const optional = { id: text(v.id), actionLabel: text(v.actionLabel), actionEvent: text(v.actionEvent) };
  if (optional.id !== undefined) payload.id = optional.id;
  if (optional.actionLabel !== undefined) payload.actionLabel = optional.actionLabel;
  if (optional.actionEvent !== undefined) payload.actionEvent = optional.actionEvent;
  const cancelLabel = text(v.cancelLabel);
  const cancelEvent = text(v.cancelEvent);
  if (cancelLabel !== undefined) payload.cancelLabel = cancelLabel;
  if (cancelEvent !== undefined) payload.cancelEvent = cancelEvent;
  if (v.persistent === true) payload.persistent = true;
  else if (typeof v.duration === "number" && Number.isFinite(v.duration)) payload.duration = v.duration;
  else payload.duration = defaultToastDurationMs;
  return payload;
}

export interface LocalToast {
  title: string;
  description: string;
  variant: string;
  id?: string;
  // Infinity for no time limit.
  duration: number;
  actionLabel?: string;
  onAction?: () => void;
  cancelLabel?: string;
  onCancel?: () => void;
}

export interface ToastHost {
  // The window this page runs in, or undefined outside the desktop shell.
  label: string | undefined;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  // The labels of the app's windows.
  windowLabels(): Promise<string[]>;
  showLocal(toast: LocalToast): void;
  dismissLocal(id: string): void;
  sleep(ms: number): Promise<void>;
}

export const summaryLookTries = 20;
export const summaryLookIntervalMs = 50;

export function localToast(title: string, description: string, options: ToastOptions): LocalToast {
  const toast: LocalToast = {
    title,
    description,
    variant: options.variant ?? "info",
    duration: options.persistent === true ? Infinity : (options.duration ?? defaultToastDurationMs),
  };
  if (options.id !== undefined) toast.id = options.id;
  if (options.actionLabel !== undefined) toast.actionLabel = options.actionLabel;
  if (options.onAction !== undefined) toast.onAction = options.onAction;
  if (options.cancelLabel !== undefined) toast.cancelLabel = options.cancelLabel;
  if (options.onCancel !== undefined) toast.onCancel = options.onCancel;
  return toast;
}

export interface Toaster {
  show(title: string, description: string, options?: ToastOptions): Promise<void>;
  showError(title: string, description: string, options?: ToastOptions): Promise<void>;
  dismiss(id: string): void;
}

export function createToaster(host: ToastHost): Toaster {
  const failed = new WeakSet<ToastOptions>();

  async function findSummary(): Promise<boolean> {
    for (let attempt = 0; attempt < summaryLookTries; attempt++) {
      if (attempt > 0) await host.sleep(summaryLookIntervalMs);
      const labels = await host.windowLabels();
      if (labels.includes("summary")) return true;
    }
    return false;
  }

  async function show(title: string, description: string, options: ToastOptions = {}): Promise<void> {
    const forward = host.label !== undefined && host.label !== "summary" && !failed.has(options);
    if (!forward) {
      host.showLocal(localToast(title, description, options));
      return;
    }
    try {
      const payload = buildToastPayload(title, description, options);
      if (options.revealHostWindow === true) {
        await host.invoke("show_summary_window", { force: true });
      }
      if (!(await findSummary())) throw new Error("no summary window");
      if (options.revealHostWindow === true) await host.sleep(100);
      await host.emitTo("summary", toastEvent, payload);
    } catch {
      failed.add(options);
      host.showLocal(localToast(title, description, options));
    }
  }

  return {
    show,
    showError: (title, description, options = {}) => show(title, description, { ...options, variant: "error" }),
    dismiss(id) {
      host.dismissLocal(id);
      if (host.label !== undefined && host.label !== "summary") {
        host.emitTo("summary", toastDismissEvent, { id }).catch(() => {});
      }
    },
  };
}

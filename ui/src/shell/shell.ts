// The services one window's screens share, built once at boot: the bridge, the window's
// label and kind, the settings store, start-up timing, toasts, and the window's sign-in
// state. Views reach them through ShellContext.
import type { Bridge } from "../bridge";
import { windowLabel } from "../bridge";
import type { CurrentUserCache, DbUser } from "../auth/current-user";
import { createCurrentUserCache, createDbUser } from "../auth/current-user";
import type { SignInController } from "../auth/sign-in";
import { createSignIn } from "../auth/sign-in";
import type { SettingsStore } from "./settings-store";
import { clearPerUserKeys, settingsStore } from "./settings-store";
import type { StartupTiming } from "./startup-timing";
import type { LocalToast, Toaster } from "./toasts";
import { createToaster } from "./toasts";
import type { WindowKind } from "./window-kind";
import { windowKind } from "./window-kind";

export interface Shell {
  bridge: Bridge;
  desktop: boolean;
  label: string;
  kind: WindowKind;
  platform: string;
  store: SettingsStore;
  timing: StartupTiming;
  toaster: Toaster;
  currentUser: CurrentUserCache;
  dbUser: DbUser;
  signIn: SignInController;
  // Invokes a command; outside the desktop shell every call fails softly.
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
}

export interface LocalToastSink {
  show(toast: LocalToast): void;
  dismiss(id: string): void;
}

export function windowLabels(answer: unknown): string[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).flatMap((item) => {
    if (typeof item === "string") return [item];
    if (typeof item === "object" && item !== null && typeof (item as { label?: unknown }).label === "string") {
      return [(item as { label: string }).label];
    }
    return [];
  });
}

export const windowListCommand = "plugin:window|get_all_windows";

export function createShell(bridge: Bridge, timing: StartupTiming, toasts: LocalToastSink): Shell {
  const desktop = bridge.isDesktop();
  const label = desktop ? bridge.label : "main";
  const store = settingsStore();
  const invoke = <T>(cmd: string, args?: Record<string, unknown>): Promise<T> =>
    desktop ? bridge.invoke<T>(cmd, args) : Promise.reject(new Error("not running in the desktop app"));
  const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
  const toaster = createToaster({
    label: desktop ? label : undefined,
    invoke,
    emitTo: (target, event, payload) => bridge.emitTo(windowLabel(target), event, payload),
    windowLabels: () => invoke(windowListCommand).then(windowLabels),
    showLocal: (toast) => toasts.show(toast),
    dismissLocal: (id) => toasts.dismiss(id),
    sleep,
  });
  const currentUser = createCurrentUserCache(
    (cmd) => invoke(cmd),
    () => Date.now(),
  );
  const dbUser = createDbUser((cmd) => invoke(cmd));
  const signIn = createSignIn({
    invoke,
    emit: (event, payload) => (desktop ? bridge.emit(event, payload) : Promise.resolve()),
    subscribe: (event, handler) => bridge.subscribe(event, (received) => handler(received.payload)),
    cache: currentUser,
    dbUser,
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    showErrorToast: (title, description, duration) => void toaster.showError(title, description, { duration }),
    forgetUserData: () => clearPerUserKeys(store),
    reloadAtRoot: () => window.location.assign("/"),
  });
  return {
    bridge,
    desktop,
    label,
    kind: windowKind(label),
    platform: desktop ? bridge.platform : "web",
    store,
    timing,
    toaster,
    currentUser,
    dbUser,
    signIn,
    invoke,
  };
}

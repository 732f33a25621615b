// The page's one bridge, booted on first use, and the free functions that use it. Logic
// modules take a Bridge as a parameter instead; these are for the app's entry and views.
import type { Bridge, EventHandler, InvokeArgs, Unlisten } from "./bridge";
import { createBridge } from "./bridge";
import { type BootHost, selectTransport } from "./select-transport";
import { selectTestTransport } from "./test-transports";
import type { WindowLabel } from "./types";
import type { AppWindow } from "./window";

let active: Bridge | undefined;

export function activeBridge(): Bridge {
  active ??= createBridge(
    selectTransport({
      host: window as Window & BootHost,
      search: window.location.search,
      selectTest: __BV_TEST_TRANSPORTS__ ? selectTestTransport : undefined,
    }),
  );
  return active;
}

export const isDesktop = (): boolean => activeBridge().isDesktop();
export const invoke = <T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> => activeBridge().invoke<T>(cmd, args);
export const listen = <T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> =>
  activeBridge().listen(event, handler);
export const once = <T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> =>
  activeBridge().once(event, handler);
export const subscribe = <T = unknown>(event: string, handler: EventHandler<T>): Unlisten =>
  activeBridge().subscribe(event, handler);
export const emit = (event: string, payload?: unknown): Promise<void> => activeBridge().emit(event, payload);
export const emitTo = (target: WindowLabel, event: string, payload?: unknown): Promise<void> =>
  activeBridge().emitTo(target, event, payload);
export const currentWindow = (): AppWindow => activeBridge().currentWindow();

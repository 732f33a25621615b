// The page bridge: how the interface talks to the desktop back end. See bridge.ts for the
// behaviour and the transport files for what travels on each link.
export type { Bridge, BridgeEvent, EventHandler, InvokeArgs, Unlisten } from "./bridge";
export { createBridge, eventCommands } from "./bridge";
export { Channel } from "./channel";
export type { ChannelHandle } from "./channel";
export { activeBridge, currentWindow, emit, emitTo, invoke, isDesktop, listen, once, subscribe } from "./active";
export type { Readiness, Transport, TransportKind, WindowLabel } from "./types";
export { windowLabel } from "./types";
export type { AppWindow, LogicalPosition, LogicalSize, MonitorInfo, PhysicalPosition, PhysicalSize } from "./window";
export { windowCommands, windowEvents } from "./window";
export { convertFileSrc } from "./origins";

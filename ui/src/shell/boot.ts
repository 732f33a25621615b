// The boot of a window, before anything renders: the first start-up mark, the label, the
// crash-reporting check, the boot splash kept only in the summary window, and the assist
// bar's top padding.
import type { Bridge } from "../bridge";
import type { StartupTiming } from "./startup-timing";
import { createStartupTiming } from "./startup-timing";

export interface BootedShell {
  label: string;
  timing: StartupTiming;
}

// Crash reporting stays off unless the back end hands a configuration; no reporter is
// bundled, so a configuration is only noted.
export async function checkCrashReporting(bridge: Bridge): Promise<boolean> {
  try {
    const config = await bridge.invoke<unknown>("get_crash_reporting_config");
    const dsn = typeof config === "object" && config !== null ? (config as { dsn?: unknown }).dsn : undefined;
    if (typeof dsn === "string" && dsn !== "") {
      console.info("[crash] a crash-reporting configuration was offered; this build has no reporter");
      return true;
    }
  } catch {
    // No configuration: reporting stays off.
  }
  return false;
}

// Product analytics likewise: the windows that would carry it ask once for a
// configuration; no client is bundled, so analytics stays off whatever the answer.
export async function checkAnalytics(bridge: Bridge): Promise<boolean> {
  try {
    const config = await bridge.invoke<unknown>("get_analytics_config");
    if (typeof config === "object" && config !== null && "key" in config) {
      console.info("[analytics] a configuration was offered; this build has no analytics client");
      return true;
    }
  } catch {
    // No configuration: analytics stays off.
  }
  return false;
}

const analyticsWindows = new Set(["main", "summary", "dashboard"]);

export function bootWindow<T extends { label: string }>(
  bridge: Bridge,
  doc: Document,
  build: (bridge: Bridge, timing: StartupTiming) => T,
): T {
  const desktop = bridge.isDesktop();
  const timing = createStartupTiming({
    invoke: (cmd, args) => (desktop ? bridge.invoke(cmd, args) : Promise.resolve(null)),
    now: () => performance.now(),
  });
  timing.mark("main_entry");
  const label = desktop ? bridge.label : "main";
  if (desktop) void checkCrashReporting(bridge);
  if (desktop && analyticsWindows.has(label)) void checkAnalytics(bridge);
  if (label !== "summary") doc.getElementById("boot-splash")?.remove();
  if (label === "main") {
    doc.documentElement.style.setProperty("--bv-bar-top-pad", bridge.platform === "macos" ? "10px" : "0px");
  }
  const shell = build(bridge, timing);
  timing.mark(`before_render window=${shell.label}`);
  return shell;
}

// Saves screenshots of the shell's screens, in both themes, for looking at them:
//   node harness/shots.mjs <output folder>
/* global process, console, window */
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { FakeBackend } from "./fake-backend.mjs";
import { buildTestBundle, launchBrowser, newContext, openWindow, serveFolder } from "./pages.mjs";

const out = process.argv[2] ?? "/tmp/bv-shots";
mkdirSync(out, { recursive: true });
const dist = mkdtempSync(join(tmpdir(), "bv-harness-dist-"));
buildTestBundle(dist);
const server = await serveFolder(dist);
const browser = await launchBrowser();
const user = { id: "u1", email: "dev@brisvale.test", name: "Dev User" };
try {
  for (const scheme of ["light", "dark"]) {
    for (const [name, label, path, signedIn, platform] of [
      ["signin", "summary", "/", false, "linux"],
      ["hub", "summary", "/", true, "linux"],
      ["settings-audio", "dashboard", "/audio", true, "linux"],
      ["settings-general", "summary", "/settings", true, "linux"],
      ["settings-shortcuts", "summary", "/shortcuts", true, "linux"],
      ["setup-panel", "summary", "/", true, "macos"],
    ]) {
      const backend = new FakeBackend();
      backend.handle("get_current_user", () => (signedIn ? user : null));
      backend.handle("get_permissions_status", () => [
        { id: "microphone", state: "granted" },
        { id: "system_audio", state: "not_determined" },
      ]);
      const context = await newContext(browser, backend, { colorScheme: scheme });
      const page = await openWindow(context, backend, server.base, label, { path, platform });
      await page.waitForTimeout(1500);
      await page.screenshot({ path: join(out, `${name}-${scheme}.png`) });
      await context.close();
    }
  }
  for (const scheme of ["light", "dark"]) {
    const backend = new FakeBackend();
    backend.handle("get_current_user", () => user);
    const context = await newContext(browser, backend, { colorScheme: scheme });
    await context.route(/AudioPage-[^/]*\.js$/, (route) => route.abort());
    const page = await openWindow(context, backend, server.base, "dashboard", { path: "/audio" });
    await page.getByText("Oops!").waitFor();
    await page.screenshot({ path: join(out, `reload-${scheme}.png`) });
    const summary = await openWindow(context, backend, server.base, "summary", { path: "/summary" });
    await summary.getByText("No meetings yet").waitFor();
    await summary.waitForTimeout(500);
    await summary.evaluate(() => {
      const { toaster } = window.__bvShell;
      void toaster.showError("Sign in failed", "That sign-in link expired. Click Continue to try again.");
      void toaster.show("Copied to clipboard", "The answer is ready to paste.", { variant: "success" });
    });
    await summary.waitForTimeout(600);
    await summary.screenshot({ path: join(out, `toasts-${scheme}.png`) });
    await context.close();
  }
  console.log(`screenshots in ${out}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(dist, { recursive: true, force: true });
}

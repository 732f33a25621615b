// Completes a sign-in on the devserver's page in headless Chromium:
//   node continue.mjs <sign-in address>
// Prints the address and the text of the page the sign-in ends on: the devserver's
// "opening" page once the app has signed in (exit status 0), or its sign-in page with
// an error when the app could not finish (exit status 1).
/* global process, console */
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const { chromium } = createRequire(join(repo, "ui", "package.json"))("playwright-core");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox"] });
try {
  const page = await browser.newPage();
  await page.goto(process.argv[2]);
  await page.locator('a.continue[data-method="web"]').first().click();
  await page.waitForURL(/\/api\/auth\/web\/(opening|sign-in\?(.*&)?error=)/);
  console.log(page.url());
  console.log(await page.textContent("body"));
  if (!new URL(page.url()).pathname.endsWith("/opening")) process.exitCode = 1;
} finally {
  await browser.close();
}

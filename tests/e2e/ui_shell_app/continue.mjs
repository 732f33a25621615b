// Completes a sign-in on the devserver's page in headless Chromium:
//   node continue.mjs <sign-in address>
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
  await page.waitForURL(/\/api\/auth\/web\/opening/);
  console.log(await page.textContent("body"));
} finally {
  await browser.close();
}

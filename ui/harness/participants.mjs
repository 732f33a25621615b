// The participants page in headless Chromium against the Node stand-in for the back end:
// add from an audio file, rename and delete, the failed load with its retry, a failed
// rename, and an accessibility pass. Prints one line per check, then "N passed, M failed";
// exits non-zero on any failure.
//
//   node harness/participants.mjs [--invokes <file>] [--shots <folder>] [--bundle <folder>]
//   (--invokes writes every (command, args) sent; --shots saves screenshots of the page)
/* global process, console */
import AxeBuilder from "@axe-core/playwright";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { argumentMismatches, readCommandTable } from "./command-table.mjs";
import { FakeBackend } from "./fake-backend.mjs";
import { launchBrowser, newContext, openWindow, serveFolder, testBundle, uiRoot } from "./pages.mjs";

const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const invokesFile = option("--invokes");
const shotsFolder = option("--shots");
const user = { id: "u1", email: "dev@brisvale.test", name: "Dev User", avatar_url: null };
const route = "/speaker-verification";
const results = [];
const allInvokes = [];

async function check(name, body) {
  try {
    await body();
    results.push(true);
    console.log(`ok   ${name}`);
  } catch (error) {
    results.push(false);
    console.log(`FAIL ${name}: ${String(error?.message ?? error)}`);
  }
}

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

const march = Date.UTC(2026, 2, 5, 12);

// The people store of the stand-in, answering the speaker commands as the back end does.
function people(backend, initial = []) {
  const list = initial.map((p) => ({ ...p }));
  let next = list.length + 1;
  backend.handle("get_speakers", () => ({ speakers: list.map((p) => ({ ...p })), total: list.length }));
  backend.handle("plugin:dialog|open", () => "/home/dev/recordings/dana.wav");
  backend.handle("enroll_speaker_from_file", ({ name }) => {
    const person = {
      id: `p${next++}`,
      name,
      embedding_count: 1,
      created_at: march,
      updated_at: march,
      last_seen_at: null,
      is_active: true,
      needs_reenrollment: false,
    };
    list.push(person);
    return { outcome: "enrolled", speaker: person };
  });
  backend.handle("update_speaker_name", ({ speakerId, newName }) => {
    const person = list.find((p) => p.id === speakerId);
    if (person === undefined) throw `speaker not found: ${speakerId}`;
    person.name = newName;
    return { ...person };
  });
  backend.handle("delete_speaker", ({ speakerId }) => {
    const at = list.findIndex((p) => p.id === speakerId);
    if (at < 0) throw `speaker not found: ${speakerId}`;
    list.splice(at, 1);
    return true;
  });
  return list;
}

const saved = (id, name, samples, needsRefresh = false) => ({
  id,
  name,
  embedding_count: samples,
  created_at: march,
  updated_at: march,
  last_seen_at: null,
  is_active: true,
  needs_reenrollment: needsRefresh,
});

const bundle = testBundle("bv-participants-dist-");
const server = await serveFolder(bundle.dir);
const browser = await launchBrowser();

async function scenario(name, body, { colorScheme = "light" } = {}) {
  const backend = new FakeBackend();
  backend.handle("get_current_user", () => user);
  const context = await newContext(browser, backend, { colorScheme });
  const open = (label, options = {}) => openWindow(context, backend, server.base, label, options);
  try {
    await check(name, () => body({ backend, open }));
  } finally {
    allInvokes.push(...backend.log.map(({ cmd, args }) => ({ cmd, args })));
    await context.close();
  }
}

try {
  await scenario("the participants page adds, edits and deletes", async ({ backend, open }) => {
    const list = people(backend);
    const page = await open("dashboard", { path: route });
    await page.getByRole("heading", { name: "Participant Verification" }).waitFor();
    await page.getByText("No participants enrolled yet").waitFor();

    await page.getByRole("button", { name: "Add participant" }).click();
    const prompt = page.getByRole("dialog", { name: "Name this participant" });
    await prompt.waitFor();
    expect(await prompt.getByRole("button", { name: "Add participant" }).isDisabled(), "add enabled without a name");
    await prompt.getByLabel("Name").fill("Dana");
    await prompt.getByRole("button", { name: "Add participant" }).click();
    await page.getByText("Saved participants (1)").waitFor();
    await page.getByText("Added Dana").waitFor();
    const picked = backend.invokesOf("plugin:dialog|open").at(-1)?.args;
    expect(
      JSON.stringify(picked?.options?.filters) ===
        JSON.stringify([{ name: "Audio", extensions: ["wav", "mp3", "m4a", "flac", "ogg"] }]),
      `file filter ${JSON.stringify(picked)}`,
    );
    const enrol = backend.invokesOf("enroll_speaker_from_file").at(-1)?.args;
    expect(
      JSON.stringify(enrol) === JSON.stringify({ path: "/home/dev/recordings/dana.wav", name: "Dana" }),
      `enrolment ${JSON.stringify(enrol)}`,
    );
    await page.getByText("1 samples").waitFor();

    await page.getByRole("button", { name: "Edit Dana" }).click();
    const edit = page.getByRole("dialog", { name: "Edit Participant" });
    await edit.getByText("Change the name for this participant.").waitFor();
    const field = edit.getByPlaceholder("Enter participant name");
    expect((await field.inputValue()) === "Dana", "the field starts with the name");
    await field.fill("   ");
    expect(await edit.getByRole("button", { name: "Save Changes" }).isDisabled(), "save enabled for a blank name");
    await field.fill("  Dana Lee ");
    await edit.getByRole("button", { name: "Save Changes" }).click();
    await edit.waitFor({ state: "detached" });
    await page.getByText("Dana Lee", { exact: true }).waitFor();
    const renamed = backend.invokesOf("update_speaker_name").at(-1)?.args;
    expect(
      JSON.stringify(renamed) === JSON.stringify({ speakerId: "p1", newName: "Dana Lee" }),
      JSON.stringify(renamed),
    );

    await page.getByRole("button", { name: "Delete Dana Lee" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Delete Participant" });
    await confirm.getByText("Are you sure you want to delete Dana Lee? This action cannot be undone.").waitFor();
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached" });
    expect(backend.invokesOf("delete_speaker").length === 0, "cancel deleted");
    await page.getByRole("button", { name: "Delete Dana Lee" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await page.getByText("No participants enrolled yet").waitFor();
    expect(list.length === 0, `left ${JSON.stringify(list)}`);
    const deleted = backend.invokesOf("delete_speaker").at(-1)?.args;
    expect(JSON.stringify(deleted) === JSON.stringify({ speakerId: "p1" }), JSON.stringify(deleted));
  });

  await scenario("a list shows each person's state and an empty name cancels an add", async ({ backend, open }) => {
    people(backend, [saved("p1", "Dana", 3), saved("p2", "omar", 1, true)]);
    const page = await open("dashboard", { path: route });
    await page.getByText("Saved participants (2)").waitFor();
    const text = await page.locator(".bv-people").innerText();
    for (const part of [
      "Voice sample needs refresh",
      "Added Mar 5, 2026",
      "3 samples",
      "Name this voice again after a meeting (same name) to refresh it",
    ]) {
      expect(text.includes(part), `missing ${part}`);
    }
    expect((await page.locator(".bv-person__initial").allInnerTexts()).join() === "D,O", "initials");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const prompt = page.getByRole("dialog", { name: "Name this participant" });
    await prompt.getByRole("button", { name: "Cancel" }).click();
    await prompt.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Add", exact: true }).waitFor();
    expect(backend.invokesOf("enroll_speaker_from_file").length === 0, "enrolled without a name");
  });

  await scenario("a failed load offers to try again", async ({ backend, open }) => {
    people(backend, [saved("p1", "Dana", 3)]);
    let failures = 1;
    const answer = backend.handlers.get("get_speakers");
    backend.handle("get_speakers", (args) => {
      if (failures-- > 0) throw "database is locked";
      return answer(args);
    });
    const page = await open("dashboard", { path: route });
    await page.getByText("Your saved participants have not been changed. Try loading them again.").waitFor();
    await page.getByText("Please try again in a moment.").waitFor();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByText("Saved participants (1)").waitFor();
  });

  await scenario("a failed rename keeps the dialog and the old name", async ({ backend, open }) => {
    people(backend, [saved("p1", "Dana", 3)]);
    backend.handle("update_speaker_name", () => {
      throw "database is locked";
    });
    const page = await open("dashboard", { path: route });
    await page.getByRole("button", { name: "Edit Dana" }).click();
    const edit = page.getByRole("dialog", { name: "Edit Participant" });
    await edit.getByLabel("Name").fill("Eve");
    await edit.getByRole("button", { name: "Save Changes" }).click();
    await page.getByText("Couldn't update participant").waitFor();
    expect(await edit.isVisible(), "the dialog closed");
    await edit.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Dana", { exact: true }).waitFor();
  });

  for (const colorScheme of ["light", "dark"]) {
    await scenario(
      `axe finds nothing serious on the participants page (${colorScheme})`,
      async ({ backend, open }) => {
        people(backend, [saved("p1", "Dana", 3), saved("p2", "Omar", 1, true)]);
        const page = await open("dashboard", { path: route });
        await page.getByText("Saved participants (2)").waitFor();
        await page.getByRole("button", { name: "Edit Dana" }).click();
        await page.getByRole("dialog").waitFor();
        const found = await new AxeBuilder({ page }).analyze();
        const serious = found.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
        expect(
          serious.length === 0,
          serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`).join("; "),
        );
      },
      { colorScheme },
    );
  }

  if (shotsFolder !== undefined) {
    mkdirSync(shotsFolder, { recursive: true });
    for (const colorScheme of ["light", "dark"]) {
      await scenario(
        `screenshots (${colorScheme})`,
        async ({ backend, open }) => {
          people(backend, [
            saved("p1", "Dana Whitfield", 7),
            saved("p2", "Omar Haddad", 2, true),
            saved("p3", "Lena", 4),
          ]);
          const page = await open("dashboard", { path: route });
          await page.getByText("Saved participants (3)").waitFor();
          await page.waitForTimeout(300);
          await page.screenshot({ path: join(shotsFolder, `participants-${colorScheme}.png`) });
          await page.getByRole("button", { name: "Edit Omar Haddad" }).click();
          await page.getByRole("dialog").waitFor();
          await page.waitForTimeout(300);
          await page.screenshot({ path: join(shotsFolder, `participants-edit-${colorScheme}.png`) });
        },
        { colorScheme },
      );
    }
  }
} finally {
  await browser.close();
  await server.close();
  bundle.done();
}

await check("every recorded invoke sends only argument keys the command table reads", () => {
  const table = readCommandTable(join(uiRoot, "..", "src", "runtime", "command_groups"));
  expect(table.has("get_speakers") && table.has("plugin:dialog|open"), `read ${table.size} commands`);
  const problems = argumentMismatches(table, allInvokes);
  expect(problems.length === 0, problems.join("; "));
});

if (invokesFile !== undefined) writeFileSync(invokesFile, JSON.stringify(allInvokes, null, 1));
const failed = results.filter((ok) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

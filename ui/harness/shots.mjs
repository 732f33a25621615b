// Saves screenshots of the shell's screens, in both themes, for looking at them:
//   node harness/shots.mjs <output folder>
/* global process, console, window */
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { FakeBackend } from "./fake-backend.mjs";
import { launchBrowser, newContext, openWindow, serveFolder, testBundle } from "./pages.mjs";

const out = process.argv[2] ?? "/tmp/bv-shots";

// A browser context in the colour scheme whose pages start with the walkthrough done, so
// that its tour does not cover the screens.
async function shotContext(backend, scheme) {
  const context = await newContext(browser, backend, { colorScheme: scheme });
  await context.addInitScript(() => window.localStorage.setItem("onboarding_completed", "true"));
  return context;
}

// A few stored meetings, one with a summary and a transcript, and a calendar day.
function seedMeetings(backend) {
  const now = Date.now();
  const hour = 3_600_000;
  const rows = [
    [
      "m1",
      "Budget review with finance",
      now - 2 * hour,
      "## Overview\nQ3 budget agreed.\n\n## Action Items\n- Ana sends the final numbers",
    ],
    ["m2", "Design critique", now - 5 * hour, ""],
    ["m3", "Weekly sync", now - 26 * hour, "Team updates and blockers."],
    ["m4", "Hiring loop debrief", now - 4 * 24 * hour, "Offer to the second candidate."],
    ["m5", "Quarterly planning", now - 40 * 24 * hour, "Roadmap for the next quarter."],
  ].map(([id, title, at, summary]) => ({
    id,
    title,
    createdAt: at - hour,
    updatedAt: at,
    summary,
    resumeCount: 0,
    lastResumedAt: null,
    meetingId: null,
    messageCount: 12,
    firstMessageAt: at - 47 * 60_000,
    lastMessageAt: at,
  }));
  backend.handle("db_get_conversation_summaries", () => rows);
  const lines = [
    "[Mic] Let's go through the budget for the third quarter.",
    "[R1] Finance signed off on the travel line yesterday.",
    "[Mic] Good. Ana, can you send the final numbers by Friday?",
    "[R1] Yes, I will send them Thursday evening.",
  ];
  backend.handle("db_get_conversation_by_id", ({ id }) => {
    const row = rows.find((r) => r.id === id);
    if (!row) return null;
    return {
      ...row,
      summary:
        "The team reviewed the Q3 budget and agreed on the travel line.\n\n## Key Points\n- Finance signed off on travel\n- Numbers are due this week\n\n## Next Steps\n- Ana sends the final numbers by Friday",
      transcript: lines.map((text, i) => ({ id: `e${i}`, text, timestamp: row.createdAt + i * 40_000 })),
      messages: [],
    };
  });
  backend.handle("db_get_meeting_cluster_names", () => ({ R1: "Ana" }));
  backend.handle("db_get_meeting_chat_messages", () => []);
  backend.handle("list_staged_clusters", () => []);
  backend.handle("db_get_meeting_participants", () => null);
  const day = new Date();
  const at = (h, m) => new Date(day.getFullYear(), day.getMonth(), day.getDate(), h, m).toISOString();
  backend.handle("get_calendar_events", () => [
    {
      id: "e1",
      title: "Standup",
      start: at(9, 0),
      end: at(9, 15),
      is_all_day: false,
      attendees: [{ email: "ana@example.com", name: "Ana" }],
      meet_link: "https://meet.example.com/abc",
    },
    {
      id: "e2",
      title: "Customer call",
      start: at(14, 0),
      end: at(14, 45),
      is_all_day: false,
      attendees: [],
      meet_link: null,
    },
    {
      id: "e3",
      title: "Design review",
      start: at(16, 30),
      end: at(17, 30),
      is_all_day: false,
      attendees: [],
      meet_link: "https://meet.example.com/xyz",
    },
  ]);
}
// The MCP server on, with three connected assistants.
function seedMcp(backend) {
  const day = 86_400_000;
  const now = Date.now();
  const scopes = [
    ["meetings:read", true],
    ["transcripts:read", true],
    ["summaries:read", true],
    ["live:read", true],
    ["modes:read", true],
    ["calendar:read", false],
    ["modes:write", false],
    ["recording:control", false],
    ["calendar:write", false],
  ].map(([name, defaultOn]) => ({ name, defaultOn }));
  backend.handle("mcp_get_status", () => ({
    enabled: true,
    running: true,
    error: null,
    scopes,
    maxClients: 5,
    launcherPath: "/opt/brisvale/brisvale",
    launcherWarning: null,
  }));
  const client = (id, name, clientProfile, scopeNames, lastUsedAt, expiresAt) => ({
    id,
    name,
    clientProfile,
    scopes: scopeNames,
    createdAt: now - 20 * day,
    expiresAt,
    lastUsedAt,
  });
  backend.handle("mcp_list_clients", () => [
    client(
      "c1",
      "Claude Code",
      "claude-code",
      ["meetings:read", "transcripts:read", "summaries:read"],
      now - day,
      now + 70 * day,
    ),
    client("c2", "Codex on the laptop", "codex", ["meetings:read", "live:read"], null, null),
    client("c3", "Claude Desktop", "claude-desktop", ["meetings:read", "calendar:read"], now - 3 * day, now + 5 * day),
  ]);
}
mkdirSync(out, { recursive: true });
const bundle = testBundle("bv-shots-dist-");
const server = await serveFolder(bundle.dir);
const browser = await launchBrowser();
const user = { id: "u1", email: "dev@brisvale.test", name: "Dev User" };
try {
  for (const scheme of ["light", "dark"]) {
    for (const [name, label, path, signedIn, platform] of [
      ["signin", "summary", "/", false, "linux"],
      ["hub", "summary", "/", true, "linux"],
      ["settings-audio", "dashboard", "/audio", true, "linux"],
      ["settings-general", "summary", "/settings", true, "linux"],
      ["settings-profile", "summary", "/profile", true, "linux"],
      ["settings-language", "summary", "/language", true, "linux"],
      ["settings-changelog", "summary", "/changelog", true, "linux"],
      ["settings-support", "summary", "/customer-support", true, "linux"],
      ["settings-shortcuts", "summary", "/shortcuts", true, "linux"],
      ["settings-mcp", "summary", "/mcp", true, "linux"],
      ["setup-panel", "summary", "/", true, "macos"],
      ["hub-meetings", "summary", "/", true, "linux"],
      ["summary-page", "summary", "/summary/chat?conversationId=m1", true, "linux"],
      ["calendar", "summary", "/calendar", true, "linux"],
    ]) {
      const backend = new FakeBackend();
      if (name !== "hub") seedMeetings(backend);
      if (name === "settings-mcp") seedMcp(backend);
      backend.handle("get_current_user", () => (signedIn ? user : null));
      backend.handle("get_permissions_status", () => [
        { id: "microphone", state: "granted" },
        { id: "system_audio", state: "not_determined" },
      ]);
      const context = await shotContext(backend, scheme);
      const page = await openWindow(context, backend, server.base, label, { path, platform });
      await page.waitForTimeout(1500);
      await page.screenshot({ path: join(out, `${name}-${scheme}.png`) });
      await context.close();
    }
  }
  // The summary page's Ask AI: a question answered through the chat stream.
  for (const scheme of ["light", "dark"]) {
    const backend = new FakeBackend();
    seedMeetings(backend);
    backend.handle("get_current_user", () => user);
    backend.handle("db_save_meeting_chat_messages", () => null);
    const answer =
      "Ana owns the **final numbers**, due Friday.\n\n- Travel line: approved\n- Numbers: Thursday evening\n\n```sql\nSELECT total FROM budget WHERE quarter = 3;\n```";
    backend.handle("chat_stream_response", async ({ requestId }) => {
      for (const piece of answer.match(/[^ ]+ ?/g) ?? []) {
        await backend.emit("chat_stream_chunk", { requestId, chunk: piece });
      }
      return answer;
    });
    const context = await shotContext(backend, scheme);
    const page = await openWindow(context, backend, server.base, "summary", {
      path: "/summary/chat?conversationId=m1",
      platform: "linux",
    });
    const box = page.getByRole("textbox", { name: "Ask about this meeting: decisions, owners, follow-ups…" });
    await box.fill("Who sends the final numbers?");
    await box.press("Enter");
    await page.getByText("final numbers", { exact: true }).waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `summary-ask-${scheme}.png`) });
    await context.close();
  }
  // "Ask Me" in the title bar: the agent searches the meetings once, then answers.
  for (const scheme of ["light", "dark"]) {
    const backend = new FakeBackend();
    seedMeetings(backend);
    backend.handle("get_current_user", () => user);
    const hit = (conversationId, title, hoursAgo) => ({
      conversationId,
      title,
      updatedAt: Date.now() - hoursAgo * 3_600_000,
      snippet: "[R1] Finance signed off on the travel line.",
      score: 0.8,
      matchType: "semantic",
    });
    backend.handle("search_meetings_keyword", () => []);
    backend.handle("search_meetings_semantic", () => [
      hit("m1", "Budget review with finance", 2),
      hit("m5", "Quarterly planning", 960),
    ]);
    backend.handle("db_get_speaker_names", () => ({}));
    backend.handle("cancel_agent_step", () => null);
    backend.handle("agent_step", ({ messages }) =>
      messages.some((m) => m.role === "tool")
        ? {
            content:
              "In **Budget review with finance** the team agreed the Q3 budget; finance signed off on the travel line.\n\n- **Ana** sends the final numbers by Friday\n- **Quarterly planning** set the roadmap the budget follows\n\nSources: Budget review with finance",
            tool_calls: [],
          }
        : {
            content: null,
            tool_calls: [
              {
                id: "call-1",
                type: "function",
                function: { name: "search_meetings", arguments: JSON.stringify({ query: "budget" }) },
              },
            ],
          },
    );
    const context = await shotContext(backend, scheme);
    const page = await openWindow(context, backend, server.base, "summary", { path: "/summary", platform: "linux" });
    const box = page.getByRole("combobox", { name: "Search everything" });
    await box.fill("What did we decide about the budget?");
    await box.press("Enter");
    await page.getByText("Related meetings").waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `ask-me-${scheme}.png`) });
    await context.close();
  }
  // The modes manager from the hub's mode dropdown: a custom mode with its knowledge sources.
  for (const scheme of ["light", "dark"]) {
    const backend = new FakeBackend();
    seedMeetings(backend);
    backend.handle("get_current_user", () => user);
    const salesPrompt = "## Priority Mode: Sales\n- Surface the prospect's needs, budget and timeline as they come up.";
    backend.handle("db_get_all_custom_modes", () => [
      { id: "custom_1", name: "Sales", prompt: salesPrompt, category: null, createdAt: Date.now() - 86_400_000 },
      { id: "custom_2", name: "Lecture notes", prompt: "Explain key concepts briefly.", category: null, createdAt: 1 },
    ]);
    backend.handle("db_save_custom_modes", () => null);
    const file = (id, filename, status, charCount) => ({
      id,
      modeId: "custom_1",
      filename,
      mime: "text/plain",
      sizeBytes: 2048,
      charCount,
      status,
      errorMessage: null,
      createdAt: Date.now(),
    });
    backend.handle("list_mode_files", () => [
      file("f1", "pricing-sheet-2026.pdf", "ready", 12_480),
      file("f2", "objections.md", "ready", 3_200),
      file("f3", "scanned-contract.pdf", "attached", 0),
    ]);
    backend.handle("list_mode_directories", () => [
      { id: "d1", dirPath: "/home/dev/sales/playbooks", fileCount: 14, lastSyncedMs: Date.now() - 50_000 },
    ]);
    backend.handle("lumivar_attached_sessions", () => [
      {
        directoryId: "d1",
        connector: { kind: "claude" },
        sessionId: "c-2041-aaaa",
        title: "Draft the renewal pitch",
        fork: true,
      },
    ]);
    const chat = (kind, id, title, folder, minutesAgo) => ({
      connector: { kind },
      id,
      title,
      folder,
      updatedMs: Date.now() - minutesAgo * 60_000,
    });
    backend.handle("lumivar_agent_sessions", () => [
      chat("claude", "c-2041-aaaa", "Draft the renewal pitch", "/home/dev/sales/playbooks", 12),
      chat("codex", "x-7781-bbbb", "Objection handling cheat sheet", "/home/dev/sales/playbooks", 180),
      chat("pi", "p-1290-cccc", "Summarise the Q3 win/loss notes", "/home/dev/sales/playbooks", 60 * 30),
      chat("claude", "c-5521-dddd", "Pricing page copy", "/home/dev/sales/playbooks", 60 * 24 * 9),
      chat("codex", "x-0042-eeee", "Fix the CRM export script", "/home/dev/tools", 5),
    ]);
    const context = await shotContext(backend, scheme);
    const page = await openWindow(context, backend, server.base, "summary", { path: "/summary", platform: "linux" });
    await page.getByRole("button", { name: /^Mode: / }).click();
    await page.getByText("Manage modes", { exact: true }).click();
    await page.getByRole("dialog").getByText("Sales", { exact: true }).first().click();
    await page.getByText("objections.md").waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `modes-manager-${scheme}.png`) });
    await page.getByRole("button", { name: "Change chat" }).click();
    await page.getByText("Objection handling cheat sheet").waitFor();
    await page.keyboard.press("Control+a");
    await page.getByText("Fix the CRM export script").waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(out, `attach-session-${scheme}.png`) });
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").getByText("Templates", { exact: true }).click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(out, `modes-templates-${scheme}.png`) });
    await context.close();
  }
  for (const scheme of ["light", "dark"]) {
    const backend = new FakeBackend();
    backend.handle("get_current_user", () => user);
    const context = await shotContext(backend, scheme);
    await context.route(/AudioPage-[^/]*\.js$/, (route) => route.abort());
    const page = await openWindow(context, backend, server.base, "dashboard", { path: "/audio" });
    await page.getByText("Oops!").waitFor();
    await page.screenshot({ path: join(out, `reload-${scheme}.png`) });
    const summary = await openWindow(context, backend, server.base, "summary", { path: "/summary" });
    await summary.getByText("Your first meeting will appear here.").waitFor();
    await summary.waitForTimeout(500);
    await summary.evaluate(() => {
      const { toaster } = window.__bvShell;
      void toaster.showError("Sign in failed", "That sign-in link expired. Click Continue to try again.");
      void toaster.show("Copied to clipboard", "The answer is ready to paste.", { variant: "success" });
    });
    await summary.waitForTimeout(600);
    await summary.screenshot({ path: join(out, `toasts-${scheme}.png`) });
    await summary.close();
    // The microphone dialog on a window of its own, without the toasts above.
    const hub = await openWindow(context, backend, server.base, "summary", { path: "/summary" });
    await hub.getByText("Your first meeting will appear here.").waitFor();
    await backend.emit("mic-access-required", { check: { status: "no_device", inputCount: 0 }, trigger: "manual" });
    await hub.getByRole("alertdialog").waitFor();
    await hub.waitForTimeout(300);
    await hub.screenshot({ path: join(out, `mic-check-${scheme}.png`) });
    await context.close();
  }
  console.log(`screenshots in ${out}`);
} finally {
  await browser.close();
  await server.close();
  bundle.done();
}

import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderRoutes, testShell } from "../../test-shell";
import type { TestShell } from "../../test-shell";
import McpPage from "./McpPage";

const launcher = "/opt/brisvale/brisvale";
const catalogue = [
  { name: "meetings:read", defaultOn: true },
  { name: "transcripts:read", defaultOn: true },
  { name: "recording:control", defaultOn: false },
];
const status = (o: Record<string, unknown> = {}) => ({
  enabled: true,
  running: true,
  error: null,
  scopes: catalogue,
  maxClients: 5,
  launcherPath: launcher,
  launcherWarning: null,
  ...o,
});
const client = (id: string, o: Record<string, unknown> = {}) => ({
  id,
  name: `Agent ${id}`,
  clientProfile: "claude-code",
  scopes: ["meetings:read", "transcripts:read"],
  createdAt: 1,
  expiresAt: null,
  lastUsedAt: null,
  ...o,
});

function open(answers: { status?: () => unknown; clients?: () => unknown } = {}) {
  const t = testShell("summary");
  t.fake.handle("mcp_get_status", answers.status ?? (() => status()));
  t.fake.handle("mcp_list_clients", answers.clients ?? (() => [client("a"), client("b", { clientProfile: "codex" })]));
  renderRoutes(t, [{ path: "/mcp", element: <McpPage /> }], "/mcp");
  return t;
}

const button = (name: string) => screen.getByRole("button", { name });
const click = (name: string) => act(() => button(name).click());
const rowOf = (name: string) => screen.getByText(new RegExp(`^${name} · `)).closest("li") as HTMLElement;
const serverSwitch = () => screen.getByRole("switch", { name: "AI assistants (MCP) (beta)" });
const toast = (t: TestShell) => t.toasts.at(-1);
const openForm = async () => {
  await screen.findByRole("button", { name: "Connect an assistant" });
  click("Connect an assistant");
};

describe("the MCP server page", () => {
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("reads the status, then the clients, and shows the server's state with each assistant", async () => {
    const t = open({ status: () => status({ launcherWarning: "Move Brisvale to your Applications folder." }) });
    await screen.findByText(/^Agent a · Claude Code$/);
    expect(t.fake.invokes.map((i) => i.cmd).filter((cmd) => cmd.startsWith("mcp_"))).toEqual([
      "mcp_get_status",
      "mcp_list_clients",
    ]);
    expect(serverSwitch().getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("alert").textContent).toBe("Move Brisvale to your Applications folder.");
    expect(screen.getByText(/^Running on this computer only, with no network port\. Claude and Codex/)).toBeTruthy();
    expect(screen.getByText("Agent b · Codex")).toBeTruthy();
    expect(within(rowOf("Agent a")).getByText(/expires never$/)).toBeTruthy();
    expect(button("Revoke all")).toBeTruthy();
  });

  it("stays empty and logs when the status cannot be read", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = open({ status: () => Promise.reject("Unauthorized") });
    await waitFor(() => expect(warn).toHaveBeenCalledWith("[MCP] status failed:", "Unauthorized"));
    expect(screen.queryByRole("switch")).toBeNull();
    expect(t.fake.invokesOf("mcp_list_clients")).toHaveLength(0);
  });

  it("shows no assistants when the list cannot be read, and offers no Revoke all below two", async () => {
    open({ clients: () => Promise.reject("database locked") });
    await screen.findByRole("switch");
    expect(screen.queryByRole("list", { name: "Connected assistants" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Revoke all" })).toBeNull();
    expect(button("Connect an assistant")).toHaveProperty("disabled", false);
  });

  it("turning the server off hides the list and the connect form and shows the answered status", async () => {
    const t = open();
    t.fake.handle("mcp_set_enabled", (args) => status({ enabled: args.enabled, running: args.enabled }));
    await screen.findByText("Agent a · Claude Code");
    click("Connect an assistant");
    fireEvent.click(serverSwitch());
    await waitFor(() => expect(serverSwitch().getAttribute("aria-checked")).toBe("false"));
    expect(t.fake.invokesOf("mcp_set_enabled")[0]?.args).toEqual({ enabled: false });
    expect(screen.queryByText("Agent a · Claude Code")).toBeNull();
    expect(screen.queryByRole("region", { name: "Connect an assistant" })).toBeNull();
    expect(screen.queryByText(/Running on this computer/)).toBeNull();
  });

  it("keeps the switch disabled while a change runs and says why a change failed", async () => {
    const t = open({ status: () => status({ enabled: false, running: false }) });
    let refuse: (reason: string) => void = () => {};
    t.fake.handle("mcp_set_enabled", () => new Promise((_, reject) => (refuse = reject)));
    await screen.findByRole("switch");
    fireEvent.click(serverSwitch());
    await waitFor(() => expect(serverSwitch()).toHaveProperty("disabled", true));
    act(() => refuse("no data folder"));
    await waitFor(() => expect(serverSwitch()).toHaveProperty("disabled", false));
    expect(serverSwitch().getAttribute("aria-checked")).toBe("false");
    expect(toast(t)).toMatchObject({
      title: "Couldn't change AI assistant access",
      description: "no data folder",
      variant: "error",
    });
  });

  it.each([
    [{ running: false, error: "bind failed" }, "Not running: bind failed Claude"],
    [{ running: false }, "Not running. Claude"],
  ])("a server that is on but stopped (%j) says so and cannot take new assistants", async (change, line) => {
    open({ status: () => status(change) });
    await screen.findByText(new RegExp(`^${line}`));
    expect(button("Connect an assistant")).toHaveProperty("disabled", true);
  });

  it("with as many assistants as allowed, Connect an assistant is disabled and says the limit", async () => {
    open({ clients: () => ["a", "b", "c", "d", "e"].map((id) => client(id)) });
    await screen.findByText("Agent e · Claude Code");
    expect(button("Connect an assistant")).toHaveProperty("disabled", true);
    expect(button("Connect an assistant").getAttribute("title")).toBe("At most 5 assistants");
  });

  it("saves edited permissions, then closes the editor and reloads", async () => {
    const t = open();
    t.fake.handle("mcp_update_client", (args) => args.scopes);
    await screen.findByText("Agent a · Claude Code");
    act(() => within(rowOf("Agent a")).getByRole("button", { name: "Edit permissions" }).click());
    const row = rowOf("Agent a");
    expect(within(row).getByRole("checkbox", { name: "meetings:read" })).toHaveProperty("checked", true);
    act(() => within(row).getByRole("checkbox", { name: "transcripts:read" }).click());
    act(() => within(row).getByRole("checkbox", { name: "recording:control" }).click());
    act(() => within(row).getByRole("button", { name: "Save" }).click());
    await waitFor(() => expect(t.fake.invokesOf("mcp_get_status")).toHaveLength(2));
    expect(t.fake.invokesOf("mcp_update_client")[0]?.args).toEqual({
      id: "a",
      scopes: ["meetings:read", "recording:control"],
    });
    expect(toast(t)).toMatchObject({
      title: "Permissions saved",
      description: "The assistant uses them from its next request.",
    });
    await waitFor(() => expect(within(rowOf("Agent a")).queryByRole("checkbox")).toBeNull());
  });

  it("cannot save no permissions, and keeps the editor open when saving fails", async () => {
    const t = open();
    t.fake.handle("mcp_update_client", () => Promise.reject("That assistant is no longer connected."));
    await screen.findByText("Agent a · Claude Code");
    act(() => within(rowOf("Agent a")).getByRole("button", { name: "Edit permissions" }).click());
    const row = rowOf("Agent a");
    act(() => within(row).getByRole("checkbox", { name: "meetings:read" }).click());
    act(() => within(row).getByRole("checkbox", { name: "transcripts:read" }).click());
    expect(within(row).getByRole("button", { name: "Save" })).toHaveProperty("disabled", true);
    act(() => within(row).getByRole("checkbox", { name: "meetings:read" }).click());
    act(() => within(row).getByRole("button", { name: "Save" }).click());
    await waitFor(() =>
      expect(toast(t)).toMatchObject({
        title: "Couldn't change the permissions",
        description: "That assistant is no longer connected.",
      }),
    );
    expect(within(rowOf("Agent a")).getByRole("button", { name: "Save" })).toBeTruthy();
    expect(t.fake.invokesOf("mcp_get_status")).toHaveLength(1);
  });

  it.each([
    ["Revoke", { id: "a" }, "That assistant can no longer use Brisvale."],
    ["Revoke all", { id: null }, "No assistant can use Brisvale now."],
  ])("%s revokes and reloads", async (name, args, description) => {
    const t = open();
    t.fake.handle("mcp_revoke_client", () => 1);
    await screen.findByText("Agent a · Claude Code");
    const target = name === "Revoke" ? within(rowOf("Agent a")).getByRole("button", { name }) : button(name);
    act(() => target.click());
    await waitFor(() => expect(t.fake.invokesOf("mcp_get_status")).toHaveLength(2));
    expect(t.fake.invokesOf("mcp_revoke_client")[0]?.args).toEqual(args);
    expect(toast(t)).toMatchObject({ title: "Access revoked", description });
  });

  it("says why revoking failed and keeps the list", async () => {
    const t = open();
    t.fake.handle("mcp_revoke_client", () => Promise.reject("Unauthorized"));
    await screen.findByText("Agent a · Claude Code");
    act(() => within(rowOf("Agent a")).getByRole("button", { name: "Revoke" }).click());
    await waitFor(() =>
      expect(toast(t)).toMatchObject({ title: "Couldn't revoke access", description: "Unauthorized" }),
    );
    expect(screen.getByText("Agent a · Claude Code")).toBeTruthy();
  });

  it("connects Codex until revoked, shows its set-up text once, copies it and forgets it at Done", async () => {
    const t = open({ clients: () => [] });
    t.fake.handle("mcp_create_client", () => ({ client: client("n"), token: "bv_secret" }));
    const writeText = vi.spyOn(navigator.clipboard, "writeText").mockResolvedValue();
    await openForm();
    click("Codex");
    expect(screen.getByLabelText("Connection name")).toHaveProperty("value", "Codex");
    act(() => screen.getByRole("radio", { name: "Until revoked" }).click());
    click("Create token");
    const text = `codex mcp add brisvale --env BRISVALE_MCP_TOKEN=bv_secret "--" "${launcher}" --mcp-stdio`;
    await screen.findByText(text);
    expect(t.fake.invokesOf("mcp_create_client")[0]?.args).toEqual({
      name: "Codex",
      clientProfile: "codex",
      scopes: ["meetings:read", "transcripts:read"],
      expiresInDays: null,
    });
    expect(screen.getByText("Copy this now. The token is shown only once.")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Connect an assistant" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Add to Claude Desktop" })).toBeNull();
    await waitFor(() => expect(t.fake.invokesOf("mcp_get_status")).toHaveLength(2));
    click("Copy");
    await waitFor(() =>
      expect(toast(t)).toMatchObject({ title: "Copied", description: "Paste it in your terminal or config file." }),
    );
    expect(writeText).toHaveBeenCalledWith(text);
    click("Done");
    expect(document.body.textContent).not.toContain("bv_secret");
    const stored = [localStorage, sessionStorage].flatMap((s) => Object.keys(s).map((k) => s.getItem(k) ?? ""));
    expect(stored.join("\n")).not.toContain("bv_secret");
  });

  it("says when copying fails", async () => {
    const t = open({ clients: () => [] });
    t.fake.handle("mcp_create_client", () => ({ token: "bv_1" }));
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new Error("Document is not focused."));
    await openForm();
    click("Create token");
    await screen.findByText("Copy this now. The token is shown only once.");
    click("Copy");
    await waitFor(() =>
      expect(toast(t)).toMatchObject({ title: "Couldn't copy", description: "Document is not focused." }),
    );
  });

  it("adds a Claude Desktop token there, and passes on the back end's refusal", async () => {
    const t = open({ clients: () => [] });
    t.fake.handle("mcp_create_client", () => ({ token: "bv_desk" }));
    t.fake.handle("mcp_add_to_claude_desktop", () => null);
    await openForm();
    click("Claude Desktop");
    click("Create token");
    await screen.findByText(/^# Press "Add to Claude Desktop"/);
    click("Add to Claude Desktop");
    await waitFor(() =>
      expect(toast(t)).toMatchObject({
        title: "Added to Claude Desktop",
        description: "Quit Claude Desktop and open it again to use Brisvale.",
      }),
    );
    expect(t.fake.invokesOf("mcp_add_to_claude_desktop")[0]?.args).toEqual({ token: "bv_desk" });
    t.fake.handle("mcp_add_to_claude_desktop", () => Promise.reject("unknown command mcp_add_to_claude_desktop"));
    click("Add to Claude Desktop");
    await waitFor(() =>
      expect(toast(t)).toMatchObject({
        title: "Couldn't add to Claude Desktop",
        description: "unknown command mcp_add_to_claude_desktop",
        variant: "error",
      }),
    );
  });

  it("keeps the form open when the assistant cannot be connected, and blocks an empty name", async () => {
    const t = open({ clients: () => [] });
    t.fake.handle("mcp_create_client", () => Promise.reject("You can connect at most 5 AI assistants."));
    await openForm();
    fireEvent.change(screen.getByLabelText("Connection name"), { target: { value: "  " } });
    expect(button("Create token")).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("Connection name"), { target: { value: "Work laptop" } });
    click("Create token");
    await waitFor(() =>
      expect(toast(t)).toMatchObject({
        title: "Couldn't connect the assistant",
        description: "You can connect at most 5 AI assistants.",
      }),
    );
    expect(screen.getByRole("region", { name: "Connect an assistant" })).toBeTruthy();
    expect(screen.queryByText("Copy this now. The token is shown only once.")).toBeNull();
    click("Cancel");
    expect(button("Connect an assistant")).toBeTruthy();
  });
});

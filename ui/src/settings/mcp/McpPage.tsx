// "MCP Server": switch the server for outside AI assistants on or off, see the assistants
// connected to it with their permissions, change or revoke them, and connect a new one.
// A new token lives only in this page's state, in its set-up text, until "Done" or until
// the page goes away.
import { useState } from "react";
import { PageFrame } from "../PageFrame";
import { SettingRow } from "../SettingRow";
import { ClientItem } from "./ClientItem";
import type { ConnectForm as Form } from "./connect-form";
import { connectButtonState, createArgs, serverLine } from "./connect-form";
import { ConnectActions } from "./ConnectActions";
import { ConnectForm } from "./ConnectForm";
import type { SetupShown } from "./SetupBox";
import { ServerSwitch } from "./ServerSwitch";
import { SetupBox } from "./SetupBox";
import { setupText } from "./setup-text";
import { useMcpActions } from "./use-mcp-actions";
import { useMcpServer } from "./use-mcp-server";
import "../settings-pages.css";
import "./mcp.css";

export default function McpPage() {
  const server = useMcpServer();
  const actions = useMcpActions(server.reload);
  const [editing, setEditing] = useState<string | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [creating, setCreating] = useState(false);
  const [setup, setSetup] = useState<SetupShown | null>(null);
  const { status, clients } = server;

  const create = async (form: Form) => {
    if (status === undefined || !status.running) return;
    setCreating(true);
    const token = await actions.create(createArgs(form));
    setCreating(false);
    if (token === undefined) return;
    setSetup({ text: setupText(form.profile, token, status.launcherPath), profile: form.profile, token });
    setConnecting(false);
  };

  return (
    <PageFrame
      title="MCP Server"
      description="Let AI assistants on this computer use your Brisvale meetings, and choose what each one may do."
    >
      {status !== undefined && (
        <>
          <section className="bv-card bv-set-list" aria-label="AI assistants">
            <SettingRow
              title="AI assistants (MCP) (beta)"
              description="Let Claude Code, Claude Desktop, Codex or Pi on this computer use your Brisvale meetings"
            >
              <ServerSwitch
                checked={status.enabled}
                disabled={server.switching}
                onChange={(on) => void server.setEnabled(on)}
              />
            </SettingRow>
            {status.enabled && (
              <div className="bv-mcp-state">
                {status.launcherWarning !== null && (
                  <p role="alert" className="bv-mcp-alert">
                    {status.launcherWarning}
                  </p>
                )}
                <p className="bv-mcp-line">{serverLine(status)}</p>
              </div>
            )}
          </section>
          {setup !== null && (
            <SetupBox
              setup={setup}
              onCopy={() => void actions.copy(setup.text)}
              onAddToClaudeDesktop={() => void actions.addToClaudeDesktop(setup.token)}
              onDone={() => setSetup(null)}
            />
          )}
          {status.enabled && (
            <>
              {clients.length > 0 && (
                <ul className="bv-mcp-clients" aria-label="Connected assistants">
                  {clients.map((client) => (
                    <ClientItem
                      key={client.id}
                      client={client}
                      catalogue={status.scopes}
                      editing={editing === client.id}
                      onEdit={(on) => setEditing(on ? client.id : null)}
                      onSave={(scopes) => actions.updateScopes(client.id, scopes)}
                      onRevoke={() => void actions.revoke(client.id)}
                    />
                  ))}
                </ul>
              )}
              {connecting ? (
                <ConnectForm
                  catalogue={status.scopes}
                  running={status.running}
                  busy={creating}
                  onCreate={(form) => void create(form)}
                  onCancel={() => setConnecting(false)}
                />
              ) : (
                <ConnectActions
                  {...connectButtonState(status, clients)}
                  revokeAll={clients.length > 1}
                  onConnect={() => setConnecting(true)}
                  onRevokeAll={() => void actions.revoke(null)}
                />
              )}
            </>
          )}
        </>
      )}
    </PageFrame>
  );
}
